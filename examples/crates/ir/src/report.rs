//! Summaries of a region, written against the old fields.

use crate::region::{MidOperation, MidRegion};

pub fn cost(region: &MidRegion) -> u64 {
    let MidRegion { peak_memory, .. } = region;
    *peak_memory + region.estimated_cycles
}

pub fn sample() -> Vec<MidOperation> {
    vec![MidOperation { name: "store".into(), estimated_cycles: 3, estimated_exchange_cycles: 1 }]
}
