fn f() {
    async {} x
}
