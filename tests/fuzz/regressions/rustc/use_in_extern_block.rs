extern "C" {
    use a;
}
