//! Mid-level IR: regions and the operations scheduled in them.

use crate::ir;

/// A region of the schedule.
#[derive(Clone, Debug, Default)]
pub struct MidRegion {
    pub id: u32,
    pub operations: Vec<MidOperation>,
}

#[derive(Clone, Debug, Default)]
pub struct MidOperation {
    pub name: String,
}

impl MidRegion {
    pub fn new(id: u32, operations: Vec<MidOperation>) -> Self {
        let estimated_cycles = 0;
        MidRegion {
            id,
            operations,
        }
    }
}

pub fn copy(op: &MidOperation) -> ir::MidOperation {
    ir::MidOperation { name: op.name.clone() }
}

pub fn nested() -> MidOperation {
    MidOperation { ..Default::default() }
}

pub fn untouched(r: &MidRegion) -> u64 {
    let MidRegion { peak_memory, .. } = r;
    let _ = vec![MidRegion { peak_memory: 1, ..Default::default() }];
    *peak_memory + r.estimated_cycles
}
