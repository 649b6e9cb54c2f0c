#include "core/translator/BlockPlan.h"

#include "core/Shifter.h"

namespace nimbrel {

namespace {

namespace f = fields;
using C = InstructionClass;
using namespace dataprocessing;

// LDR and STR: R15 as the base is this instruction's PC + 8, known here,
// unless written back; a load into R15 is a jump; the rest of R15's uses
// (a store of it, an offset register) go to the handler.
Form transferForm(const PlannedOp& o) {
    bool back = !o.preIndex || o.writeBack;
    if (o.instructionClass == C::SingleTransferRegister && o.rm == 15) return Form::Handler;
    if (o.rn == 15 && back) return Form::Handler;
    if (o.rd == 15) return o.load ? Form::LoadPc : Form::Handler;
    return Form::SingleTransfer;
}

Form formOf(const PlannedOp& o) {
    if (o.condition == 15) return Form::Skip;
    uint32_t w = o.word;
    switch (o.instructionClass) {
    case C::DataProcessingImmediate:
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift: {
        if (!namesPc(w)) return Form::DataProcessing;
        bool movePc = o.instructionClass == C::DataProcessingImmediateShift && o.opcode == MOV && !o.setFlags &&
                      o.rd == 15 && o.rm != 15 && o.shiftAmount == 0 && o.shiftType == f::LSL;
        return movePc ? Form::MovePc : Form::Handler;
    }
    case C::Multiply: return namesPc(w) ? Form::Handler : Form::Multiply;
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister: return transferForm(o);
    case C::BlockTransfer: {
        if (o.byteTransfer || o.rn == 15 || o.list == 0) return Form::Handler;  // bit 22: S
        if ((o.list >> 15) & 1) return o.load ? Form::BlockLoadPc : Form::Handler;
        return Form::BlockTransfer;
    }
    case C::Branch: return Form::Branch;
    default: return Form::Handler;
    }
}

// The flags an instruction translated natively reads and writes.
void flagUse(PlannedOp& o) {
    o.reads = conditionFlags[o.condition];
    o.writes = 0;
    o.mayLeave = false;
    switch (o.form) {
    case Form::Skip: return;
    case Form::Handler:
    case Form::MovePc:
    case Form::SingleTransfer:
    case Form::LoadPc:
    case Form::BlockTransfer:
    case Form::BlockLoadPc:
        o.reads = AllFlags;
        o.mayLeave = true;
        return;
    case Form::Branch:
    case Form::Multiply:
    case Form::DataProcessing:
        o.reads |= flagsRead(o.word);
        o.writes = flagsWritten(o.word);
        // A logical operation with S shifting by a register keeps C when the
        // amount is 0.
        if (o.form == Form::DataProcessing && o.instructionClass == C::DataProcessingRegisterShift && o.setFlags &&
            logicalOpcode(o.opcode))
            o.reads |= FlagBitC;
        return;
    }
}

// The registers R0..R14 the translated instruction reads and writes: those
// of its handler's calls are the handler's business.
void registersUsed(PlannedOp& o) {
    bool translated = o.form != Form::Skip && o.form != Form::Handler;
    o.readRegisters = translated ? registersRead(o.word) & 0x7FFF : 0;
    o.writtenRegisters = translated ? registersWritten(o.word) & 0x7FFF : 0;
}

}  // namespace

PlannedOp planOp(uint32_t w, uint32_t address) {
    PlannedOp o{};
    o.word = w;
    o.instructionClass = instructionClass(w);
    o.condition = uint8_t(f::condition(w));
    o.opcode = uint8_t(f::opcode(w));
    o.shiftType = uint8_t(f::shiftType(w));
    o.shiftAmount = uint8_t(f::shiftAmount(w));
    o.setFlags = f::setFlags(w);
    o.preIndex = f::preIndex(w);
    o.up = f::up(w);
    o.byteTransfer = f::byteTransfer(w);
    o.load = f::load(w);
    o.writeBack = f::writeBack(w);
    o.link = f::link(w);
    o.accumulate = f::accumulate(w);
    o.list = uint16_t(f::registerList(w));
    bool multiply = o.instructionClass == C::Multiply;
    o.rd = uint8_t(multiply ? f::mulRd(w) : f::rd(w));
    o.rn = uint8_t(multiply ? f::mulRn(w) : f::rn(w));
    o.rm = uint8_t(f::rm(w));
    o.rs = uint8_t(f::rs(w));
    switch (o.instructionClass) {
    case C::DataProcessingImmediate:
        o.operand = rotateRight(f::immediate8(w), f::rotation(w) * 2);
        o.rotated = f::rotation(w) != 0;
        break;
    case C::SingleTransferImmediate: o.operand = f::immediate12(w); break;
    case C::Branch: o.operand = (address + 8 + (f::branchOffset(w) << 2)) & PcMask; break;
    default: break;
    }
    o.form = formOf(o);
    flagUse(o);
    registersUsed(o);
    return o;
}

BlockPlan planBlock(const uint32_t* words, uint32_t index, uint32_t end, uint32_t maxOps) {
    BlockPlan plan;
    plan.index = index;
    bool whole = false;
    while (!whole && plan.ops.size() < maxOps && index + plan.ops.size() < end) {
        uint32_t w = words[index + plan.ops.size()];  // read once
        plan.ops.push_back(planOp(w, plan.addressOf(plan.count())));
        whole = endsBlock(w);
    }
    // Which flags are still read later: all of them once the block is left.
    uint8_t live = AllFlags;
    for (size_t i = plan.ops.size(); i-- > 0;) {
        PlannedOp& o = plan.ops[i];
        o.liveAfter = live;
        if (o.mayLeave)
            live = AllFlags;
        else
            live = uint8_t((o.conditional() ? live : (live & ~o.writes)) | o.reads);
    }
    if (!plan.ops.empty()) {
        const PlannedOp& last = plan.ops.back();
        plan.loops = last.form == Form::Branch && !last.link && last.operand == plan.addressOf(0);
    }
    return plan;
}

}  // namespace nimbrel
