fn f() -> 'a {}
