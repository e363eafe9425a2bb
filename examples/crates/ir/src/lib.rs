//! The mid-level IR of the sample project.

pub mod region;
pub mod report;

pub use region::{MidOperation, MidRegion};
