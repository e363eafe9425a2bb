fn f() {
    |x| x as T.0;
}
