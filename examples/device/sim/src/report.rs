//! Nothing here names a removed field, so this file is left as it is.

pub fn describe(id: u32) -> String {
    format!("region {id}")
}
