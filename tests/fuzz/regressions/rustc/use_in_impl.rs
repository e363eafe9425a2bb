impl X {
    use a;
}
