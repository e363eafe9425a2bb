struct S where != T {}
