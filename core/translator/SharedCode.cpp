// The code every block shares: the entry from the pass and the exits' common
// end, and the patching that chains a block's exit straight to its target.

#include <xbyak/xbyak.h>

#include <cstring>

#include "core/translator/RegisterCache.h"
#include "core/translator/TranslatorCache.h"

namespace nimbrel {

using namespace Xbyak::util;

bool emitSharedCode(Translator& t, const Processor& p) {
    auto offset = [&](const void* x) {
        return int32_t(static_cast<const uint8_t*>(x) - reinterpret_cast<const uint8_t*>(&p));
    };
    try {
        Xbyak::CodeGenerator g(4096, t.memory.writable());
        // TranslatedExit enter(Processor* p, const uint8_t* code, uint32_t budget)
        t.enter = reinterpret_cast<EnterCode>(const_cast<uint8_t*>(t.memory.executableOf(g.getCurr())));
        g.push(rbx);
        g.push(rbp);
        g.push(r12);
        g.push(r13);
        g.push(r14);
        g.push(r15);
        g.sub(rsp, 24);  // calls from the code find the stack aligned; the budget's word and two more
        g.mov(rbx, rdi);
        g.mov(r12, qword[rbx + offset(&p.memoryBytes)]);
        g.mov(budget(), edx);
        // Handlers called from the code must not link blocks of their own.
        g.mov(dword[rbx + offset(&p.passRemaining)], 0);
        g.jmp(rsi);
        g.align(16);
        // The exits: eax the target, edx the kind, rcx the site to chain.
        t.exitCode = t.memory.executableOf(g.getCurr());
        g.mov(esi, budget());
        g.mov(dword[rbx + offset(&p.passRemaining)], esi);
        g.shl(rdx, 32);
        g.or_(rax, rdx);
        g.mov(rdx, rcx);
        g.add(rsp, 24);
        g.pop(r15);
        g.pop(r14);
        g.pop(r13);
        g.pop(r12);
        g.pop(rbp);
        g.pop(rbx);
        g.ret();
        t.sharedCodeBytes = (g.getSize() + 63) & ~size_t(63);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void patchJump(Translator& t, const uint8_t* site, const uint8_t* target) {
    uint8_t* w = t.memory.writableOf(site);
    int32_t displacement = int32_t(target - (site + 5));
    w[0] = 0xE9;  // jmp rel32
    std::memcpy(w + 1, &displacement, 4);
}

}  // namespace nimbrel
