type T = Option<Self = u8>;
