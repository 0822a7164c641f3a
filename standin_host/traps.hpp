// Traps for the members of the host's records that the module has no
// business calling; records.hpp puts them in. Each holds a function of the
// member's own type that records a violation naming the member
// ("LWMeshInfo.pntBasePos") and returns a zero value, so a module that
// reads a record at the wrong offset is caught at its first stray call
// instead of jumping into the unknown.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace standin::detail {

// Records the stray call on the host running the activation, if any.
void StrayCall(const char* member);

template <size_t N>
struct MemberName {
    char text[N];
    constexpr MemberName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <MemberName Name, class F>
struct Trap;

template <MemberName Name, class R, class... A>
struct Trap<Name, R (*)(A...)> {
    static R call(A...)
    {
        StrayCall(Name.text);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

}  // namespace standin::detail

// The trap for Record.member.
#define QK_TRAP_OF(Record, member) ::standin::detail::Trap<#Record "." #member, decltype(Record::member)>::call
