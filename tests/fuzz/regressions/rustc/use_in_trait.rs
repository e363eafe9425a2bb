trait X {
    use a;
}
