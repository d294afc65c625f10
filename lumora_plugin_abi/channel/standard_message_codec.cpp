/*
 * Encodes an EncodableValue as a type byte followed by its payload: integers and doubles in
 * little-endian order, doubles aligned to 8 bytes, and strings, bytes, lists and maps preceded by
 * a compact size. The writer visits the variant recursively. Reader walks a span with an offset,
 * checks each read against the remaining bytes and the nesting depth against maxDepth, and throws
 * CodecError on malformed input instead of reading past the end. decode requires the whole span to
 * be used, while decodeAt lets a caller read several values one after another.
 */
#include "channel/standard_message_codec.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "channel/codec_error.hpp"

namespace lumora {

namespace {

// The enumerators are the bytes on the wire; any other type byte, such as 5, is rejected by Reader
// as unknown.
enum Type : std::uint8_t {
    nullType = 0,
    trueType = 1,
    falseType = 2,
    int32Type = 3,
    int64Type = 4,
    float64Type = 6,
    stringType = 7,
    bytesType = 8,
    listType = 12,
    mapType = 13,
};

template <class T>
void writeLittleEndian(ByteBuffer& out, T value)
{
    using U = std::make_unsigned_t<T>;
    // Shifting through the unsigned type gives the two's-complement bytes; for example, int32 -2
    // is written as FE FF FF FF.
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void writeSize(ByteBuffer& out, std::size_t size)
{
    // Sizes below 254 take one byte, sizes up to 0xFFFF take a 254 marker and two bytes, and
    // larger ones a 255 marker and four bytes. Example: 300 is written as FE 2C 01.
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 0xFFFF) {
        out.push_back(254);
        writeLittleEndian(out, static_cast<std::uint16_t>(size));
    } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
        out.push_back(255);
        writeLittleEndian(out, static_cast<std::uint32_t>(size));
    } else {
        throw CodecError("A value of " + std::to_string(size) + " elements is too large to encode");
    }
}

// Alignment counts from the start of `out`, and Reader counts from the start of its span, so both
// agree when the span is the whole buffer.
void pad(ByteBuffer& out, std::size_t alignment)
{
    while (out.size() % alignment != 0) out.push_back(0);
}

void write(ByteBuffer& out, const EncodableValue& value)
{
    struct Writer {
        ByteBuffer& out;
        void operator()(std::monostate) { out.push_back(nullType); }
        void operator()(bool b) { out.push_back(b ? trueType : falseType); }
        void operator()(std::int32_t n)
        {
            out.push_back(int32Type);
            writeLittleEndian(out, n);
        }
        void operator()(std::int64_t n)
        {
            out.push_back(int64Type);
            writeLittleEndian(out, n);
        }
        void operator()(double d)
        {
            out.push_back(float64Type);
            // Example: a type byte written at offset 3 leaves the size at 4, so four zero bytes
            // follow and the double starts at offset 8.
            pad(out, 8);
            writeLittleEndian(out, std::bit_cast<std::uint64_t>(d));
        }
        void operator()(const std::string& text)
        {
            out.push_back(stringType);
            writeSize(out, text.size());
            // The size counts bytes of UTF-8, not characters.
            out.insert(out.end(), text.begin(), text.end());
        }
        void operator()(const ByteBuffer& bytes)
        {
            out.push_back(bytesType);
            writeSize(out, bytes.size());
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        void operator()(const EncodableList& list)
        {
            out.push_back(listType);
            writeSize(out, list.size());
            for (const auto& item : list) write(out, item);
        }
        void operator()(const EncodableMap& map)
        {
            out.push_back(mapType);
            writeSize(out, map.size());
            for (const auto& [key, item] : map) {
                // Keys and values alternate in their stored order, which the reader keeps.
                write(out, key);
                write(out, item);
            }
        }
    };
    // The value is cast to its variant base so that std::visit accepts it.
    std::visit(Writer{out}, static_cast<const EncodableValue::variant&>(value));
}

class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t offset) : _bytes(bytes), _offset(offset) {}

    std::size_t offset() const { return _offset; }

    EncodableValue value(int depth)
    {
        // The top value has depth 0 and each list or map level adds 1.
        if (depth > StandardMessageCodec::maxDepth) throw CodecError("Values are nested too deeply");
        const std::uint8_t type = byte();
        switch (type) {
        case nullType: return {};
        case trueType: return true;
        case falseType: return false;
        // The bytes are read as unsigned and cast back, reversing the writer.
        case int32Type: return static_cast<std::int32_t>(littleEndian<std::uint32_t>());
        case int64Type: return static_cast<std::int64_t>(littleEndian<std::uint64_t>());
        // Skips the same padding the writer added; for example, at offset 5 it skips 3 bytes.
        case float64Type: skip((8 - _offset % 8) % 8); return std::bit_cast<double>(littleEndian<std::uint64_t>());
        case stringType: {
            // Each byte of text needs one byte of the message, which bounds the size before
            // anything is copied.
            const auto chunk = take(size(1));
            return std::string(chunk.begin(), chunk.end());
        }
        case bytesType: {
            const auto chunk = take(size(1));
            return ByteBuffer(chunk.begin(), chunk.end());
        }
        case listType: {
            const std::size_t count = size(1);
            EncodableList list;
            // The reserve is bounded because size() has already checked the count against the
            // remaining bytes.
            list.reserve(count);
            for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
            return list;
        }
        case mapType: {
            // A map entry needs at least two bytes, one type byte for the key and one for the
            // value.
            const std::size_t count = size(2);
            EncodableMap map;
            map.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                // The key is read into a variable first so that it is read before the value; the
                // order in which function arguments are evaluated is unspecified.
                auto key = value(depth + 1);
                map.emplace_back(std::move(key), value(depth + 1));
            }
            return map;
        }
        default:
            // The type byte has already been consumed, so its position is _offset - 1.
            throw CodecError("Unknown value type " + std::to_string(type) + " at byte " + std::to_string(_offset - 1));
        }
    }

private:
    std::uint8_t byte() { return take(1)[0]; }

    std::span<const std::uint8_t> take(std::size_t count)
    {
        // The check is written as a subtraction so that a huge count cannot wrap around; _offset
        // never exceeds the size at this point.
        if (count > _bytes.size() - _offset) throw CodecError("Message ends in the middle of a value");
        const auto chunk = _bytes.subspan(_offset, count);
        _offset += count;
        return chunk;
    }

    void skip(std::size_t count) { take(count); }

    template <class T>
    T littleEndian()
    {
        const auto chunk = take(sizeof(T));
        T value = 0;
        // Byte i supplies bits 8i to 8i+7.
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(chunk[i]) << (8 * i);
        return value;
    }

    // A size prefix; every element needs at least bytesPerElement more bytes, so a size larger
    // than what remains is refused before anything is allocated.
    std::size_t size(std::size_t bytesPerElement)
    {
        // The markers 254 and 255 match writeSize; for example, FF 00 00 01 00 reads as 65536.
        std::size_t count = byte();
        if (count == 254)
            count = littleEndian<std::uint16_t>();
        else if (count == 255)
            count = littleEndian<std::uint32_t>();
        // A list of size 1000 with 10 bytes left is rejected here, before any allocation.
        if (count > (_bytes.size() - _offset) / bytesPerElement)
            throw CodecError("Size " + std::to_string(count) + " exceeds the message");
        return count;
    }

    std::span<const std::uint8_t> _bytes;
    std::size_t _offset;
};

} // namespace

ByteBuffer StandardMessageCodec::encode(const EncodableValue& value)
{
    ByteBuffer out;
    encodeInto(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decode(std::span<const std::uint8_t> bytes)
{
    std::size_t offset = 0;
    auto value = decodeAt(bytes, offset);
    // Extra bytes after one complete value make the whole message invalid.
    if (offset != bytes.size()) throw CodecError("Unexpected bytes after the value");
    return value;
}

void StandardMessageCodec::encodeInto(ByteBuffer& out, const EncodableValue& value)
{
    write(out, value);
}

EncodableValue StandardMessageCodec::decodeAt(std::span<const std::uint8_t> bytes, std::size_t& offset)
{
    // An offset equal to the size passes this check, and the read of the first byte then reports
    // that the message ends.
    if (offset > bytes.size()) throw CodecError("Offset past the end of the message");
    Reader reader(bytes, offset);
    auto value = reader.value(0);
    // The caller's offset moves only when the value was read completely; on a throw it is left
    // unchanged.
    offset = reader.offset();
    return value;
}

} // namespace lumora
