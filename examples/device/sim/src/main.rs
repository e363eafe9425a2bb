//! A toy simulator that builds one region by hand.

use ir::{MidOperation, MidRegion};

fn main() {
    let region = MidRegion {
        id: 7,
        peak_memory: 4096, // measured on the board
        estimated_cycles: 120,
        operations: vec![MidOperation { name: "load".into(), ..Default::default() }],
    };
    println!("region {} has {} operations", region.id, region.operations.len());
}
