//! The mid-level IR of the sample project.

pub mod region;

pub use region::{MidOperation, MidRegion};
