fn f() {
    match x {
        _ if a
    }
}
