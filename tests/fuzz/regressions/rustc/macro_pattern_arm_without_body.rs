fn f() {
    match x {
        m!(),
        _ => {}
    }
}
