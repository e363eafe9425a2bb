struct S<T = 'a>;
