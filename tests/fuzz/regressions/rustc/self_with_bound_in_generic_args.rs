type T = Option<Self: Item>;
