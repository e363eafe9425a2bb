type T = 'a;
