#pragma once
// Plain values in and out of the byte strings the fingerprint store keeps (native byte order:
// the store lives beside the program that wrote it). take() does not check the length; callers
// check the whole record's size first.
#include <QByteArray>

#include <cstring>

namespace ByteCoding {

template <typename T>
void append(QByteArray& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Into room the caller made.
template <typename T>
void put(char*& out, const T& value)
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

template <typename T>
T take(const char*& in)
{
    T value;
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return value;
}

} // namespace ByteCoding
