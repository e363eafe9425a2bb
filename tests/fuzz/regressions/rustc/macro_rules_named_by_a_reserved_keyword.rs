macro_rules! do { (x:expr) => { super::run() } }
