impl X {
    ;
    fn f() {}
}
trait Y {
    ;
}
