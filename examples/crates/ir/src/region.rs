//! Regions of the schedule and the operations placed in them.

/// One operation as the scheduler sees it.
#[derive(Clone, Debug, Default)]
pub struct MidOperation {
    pub name: String,
    pub estimated_cycles: u64,
    pub estimated_exchange_cycles: u64,
}

/// A run of operations that execute together.
#[derive(Clone, Debug, Default)]
pub struct MidRegion {
    pub id: u32,
    /// Bytes live at the busiest point.
    pub peak_memory: u64,
    pub estimated_cycles: u64,
    pub operations: Vec<MidOperation>,
}

impl MidRegion {
    pub fn new(id: u32) -> Self {
        MidRegion { id, peak_memory: 0, estimated_cycles: 0, operations: Vec::new() }
    }

    pub fn push(&mut self, name: &str) {
        self.operations.push(MidOperation {
            name: name.to_string(),
            estimated_cycles: 0,
            estimated_exchange_cycles: 0,
        });
    }
}
