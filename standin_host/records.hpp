// The list of the host's record members (lwhost_records.h) as the stand-in
// host and its tests use it: each record's members with what the module does
// with them, checked to cover the record lwhost.h declares, and the records'
// function members filled from it.
#pragma once

#include "lwhost_records.h"
#include "traps.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace standin {

// What the module does with a member; see lwhost_records.h.
enum class Use { Called, Read, Unread, NotCalled, Filled };

struct ListedMember {
    size_t offset;  // the host's
    size_t size;
    size_t align;
    bool function;    // a pointer to a function
    size_t elements;  // initialisers it takes: an array's length, else 1
    Use use;
};

template <class Record>
struct Listed;

namespace detail {

template <class T>
constexpr bool kIsFunction = std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;

// Converts to whatever a member asks for; never called.
struct AnyValue {
    template <class T>
    operator T() const;
};

template <class Record, size_t... I>
constexpr bool TakesInitialisers(std::index_sequence<I...>)
{
    return requires { Record{((void)I, AnyValue{})...}; };
}

// Whether the declaration has exactly the listed members: a member declared
// past the last listed one may sit in the record's tail padding, where
// offsets and size can't see it, but it still takes an initialiser.
template <class Record>
constexpr bool DeclaresNoMore()
{
    constexpr size_t n = [] {
        size_t count = 0;
        for (const ListedMember& m : Listed<Record>::members) count += m.elements;
        return count;
    }();
    return TakesInitialisers<Record>(std::make_index_sequence<n>()) &&
           !TakesInitialisers<Record>(std::make_index_sequence<n + 1>());
}

// The members, in the list's order, end to end with only the padding the
// next one's alignment asks for, and the declaration ends where the last one
// does; functions are called or trapped, data read or not.
template <class Record>
constexpr bool ListedWhole()
{
    size_t end = 0;
    for (const ListedMember& m : Listed<Record>::members) {
        if (m.offset != (end + m.align - 1) / m.align * m.align) return false;
        const bool asFunction = m.use == Use::Called || m.use == Use::NotCalled;
        const bool asData = m.use == Use::Read || m.use == Use::Unread;
        if ((m.function && asData) || (!m.function && asFunction)) return false;
        end = m.offset + m.size;
    }
    return (end + alignof(Record) - 1) / alignof(Record) * alignof(Record) == sizeof(Record) &&
           DeclaresNoMore<Record>();
}

}  // namespace detail

#define QK_LISTED_MEMBER(record, member, offset, use)                          \
    ListedMember{offset,                                                       \
                 sizeof(record::member),                                       \
                 alignof(decltype(record::member)),                            \
                 detail::kIsFunction<decltype(record::member)>,                \
                 std::max<size_t>(std::extent_v<decltype(record::member)>, 1), \
                 Use::use},
#define QK_LISTED_RECORD(record, size, whole)                                                           \
    template <>                                                                                         \
    struct Listed<record> {                                                                             \
        static constexpr ListedMember members[] = {QK_MEMBERS_##record(QK_LISTED_MEMBER)};              \
    };                                                                                                  \
    static_assert(detail::ListedWhole<record>(),                                                        \
                  #record ": lwhost_records.h lists its members as lwhost.h declares them, each once");
QK_MODULE_RECORDS(QK_LISTED_RECORD)
QK_HOST_RECORDS(QK_LISTED_RECORD)
#undef QK_LISTED_RECORD
#undef QK_LISTED_MEMBER

namespace detail {

// Fills every function member of a record the host hands out: Served::member
// where the module calls it, the member's trap where it must not. Data
// members are the caller's to fill.
#define QK_FILL_Called(record, member) rec.member = Served::member;
#define QK_FILL_NotCalled(record, member) rec.member = QK_TRAP_OF(record, member);
#define QK_FILL_Read(record, member)
#define QK_FILL_Unread(record, member)
#define QK_FILL_MEMBER(record, member, offset, use) QK_FILL_##use(record, member)
#define QK_FILL_RECORD(record, size, whole)          \
    template <class Served>                          \
    void FillFunctions([[maybe_unused]] record& rec) \
    {                                                \
        QK_MEMBERS_##record(QK_FILL_MEMBER)          \
    }
QK_HOST_RECORDS(QK_FILL_RECORD)
#undef QK_FILL_RECORD
#undef QK_FILL_MEMBER
#undef QK_FILL_Unread
#undef QK_FILL_Read
#undef QK_FILL_NotCalled
#undef QK_FILL_Called

}  // namespace detail

}  // namespace standin
