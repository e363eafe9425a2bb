fn f() {
    match x {
        _
    }
}
