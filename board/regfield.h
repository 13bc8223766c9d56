// A field of a register: its lowest bit and its width, as the register
// maps name it, and the helpers that build a register word from fields and
// read a field back. They are constexpr and compile to the shift and mask
// that a call would write by hand.
//
// Only constants: the simulated board may include this header.
#pragma once

#include <cstdint>

// Made by Field(shift, width); it holds its bits unshifted, so that a
// table of fields read at run time costs no more than one of masks.
struct RegField {
    uint32_t shift; // lowest bit
    uint32_t low;   // the field's bits, unshifted: width ones
};

// The field of width bits (1 to 32) from bit shift up.
constexpr RegField Field(uint32_t shift, uint32_t width)
{
    return RegField{shift, width >= 32 ? ~0u : (1u << width) - 1u};
}

// The field's bits, unshifted.
constexpr uint32_t FieldLow(RegField f)
{
    return f.low;
}

// The field's bits in their place in the register.
constexpr uint32_t FieldMask(RegField f)
{
    return FieldLow(f) << f.shift;
}

// v cut to the field's width, in its place.
constexpr uint32_t FieldPrep(RegField f, uint32_t v)
{
    return (v & FieldLow(f)) << f.shift;
}

// v in the field's place, not cut: a value wider than its field spills into
// the bits above, as a register whose packing is unmasked takes it.
constexpr uint32_t FieldPlace(RegField f, uint32_t v)
{
    return v << f.shift;
}

// The field's value in the register word w.
constexpr uint32_t FieldGet(RegField f, uint32_t w)
{
    return (w >> f.shift) & FieldLow(f);
}

// Bit n alone: the one-bit field at n, as a mask.
constexpr uint32_t RegBit(uint32_t n)
{
    return FieldMask(Field(n, 1));
}

static_assert(FieldMask(Field(8, 6)) == 0x3F00);
static_assert(FieldPrep(Field(6, 1), 3) == 0x40);
static_assert(FieldPlace(Field(6, 1), 3) == 0xC0);
static_assert(FieldGet(Field(16, 16), 0x12345678) == 0x1234);
static_assert(FieldLow(Field(0, 32)) == ~0u);
