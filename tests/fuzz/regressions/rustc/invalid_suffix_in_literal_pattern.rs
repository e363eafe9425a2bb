fn f() {
    let 1id = 1;
}
