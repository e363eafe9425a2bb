//! Mid-level IR: regions and the operations scheduled in them.

use crate::ir;

/// A region of the schedule.
#[derive(Clone, Debug, Default)]
pub struct MidRegion {
    pub id: u32,
    /// Bytes live at the busiest point.
    #[serde(default)]
    pub peak_memory: u64,
    pub estimated_cycles: u64, // from the cost model
    pub operations: Vec<MidOperation>,
}

#[derive(Clone, Debug, Default)]
pub struct MidOperation {
    pub name: String,
    pub estimated_cycles: u64,
    pub estimated_exchange_cycles: u64,
}

impl MidRegion {
    pub fn new(id: u32, operations: Vec<MidOperation>) -> Self {
        let estimated_cycles = 0;
        MidRegion {
            id,
            peak_memory: 0,
            estimated_cycles,
            operations,
        }
    }
}

pub fn copy(op: &MidOperation) -> ir::MidOperation {
    ir::MidOperation { name: op.name.clone(), estimated_cycles: 1, estimated_exchange_cycles: 2 }
}

pub fn nested() -> MidOperation {
    MidOperation { estimated_cycles: cost(&MidRegion { peak_memory: 1, ..Default::default() }), ..Default::default() }
}

pub fn untouched(r: &MidRegion) -> u64 {
    let MidRegion { peak_memory, .. } = r;
    let _ = vec![MidRegion { peak_memory: 1, ..Default::default() }];
    *peak_memory + r.estimated_cycles
}
