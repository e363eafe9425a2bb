fn f() {
    let x: != y;
}
