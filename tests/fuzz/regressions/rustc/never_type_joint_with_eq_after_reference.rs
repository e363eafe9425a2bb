fn f() {
    let _: &!= x;
}
