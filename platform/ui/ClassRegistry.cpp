/*
 * Keeps a mutex-guarded table from C++ type to registered name and falls back to the demangled
 * type name when a type has no entry.
 */
#include "ClassRegistry.h"

#include <cxxabi.h>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<std::type_index, QString>& names()
{
    static std::map<std::type_index, QString> table;
    return table;
}
} // namespace

namespace ClassNames {

void add(std::type_index type, const QString& name)
{
    // Adding a type again replaces its earlier name.
    std::lock_guard lock(g_mutex);
    names()[type] = name;
}

QString nameOf(std::type_index type)
{
    {
        std::lock_guard lock(g_mutex);
        auto it = names().find(type);
        if (it != names().end())
            return it->second;
    }
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is released with free.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? QString::fromLatin1(demangled.get()) : QString::fromLatin1(type.name());
}

} // namespace ClassNames
