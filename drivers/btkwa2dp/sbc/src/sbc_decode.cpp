// SbcDecode: a byte-driven parser over SBC frames back to back. Each stage stages the bytes
// it needs in the state's 512-byte buffer, so no read ever goes past the bytes received.

#include "kernel/km.h"
#include "sbc_allocation.h"
#include "sbc_bits.h"
#include "sbc_internal.h"

#include <cstring>

namespace sbc {

namespace {

// A good frame passes through the stages in this order, and Restart leads back to WantSync.
enum Stage : uint8_t { WantSync = 0, WantHeader = 1, WantScaleFactors = 2, WantSamples = 3 };

// result of one stage: go on parsing, or end the call with a status
enum : int { KeepParsing = -1 };

struct Output {
    SbcPcmBuffer* pcm;
    uint16_t capacity;

    // Gives 0 when byteCount is already past the capacity, where the plain difference would wrap
    // to a large room.
    uint16_t RoomLeft() const { return pcm->byteCount < capacity ? uint16_t(capacity - pcm->byteCount) : 0; }
};

// Leaves the cursor alone: the next search for a sync word goes on from where the parser stands.
void Restart(SbcCodecState& s)
{
    s.decoder.parserStage = WantSync;
    s.decoder.needed = 0;
    s.decoder.buffered = 0;
    s.bitPosition = 0;
}

void Expect(SbcCodecState& s, Stage stage, uint32_t bytes)
{
    s.decoder.parserStage = stage;
    // Clipped rather than cut to 16 bits, so that too large a size still fails the staging check
    // in Parse; 65540 would otherwise turn into 4.
    s.decoder.needed = uint16_t(bytes > 0xFFFF ? 0xFFFF : bytes);
    s.decoder.buffered = 0;
}

int ReadHeader(SbcCodecState& s, const Output* out)
{
    SbcDecoderExtent& d = s.decoder;
    const uint8_t* b = d.stagingBuffer;
    // For example 0xBD, bits 10 11 11 0 1, gives frequency index 2, 16 blocks, channel mode 3,
    // allocation method 0 and 8 subbands.
    s.samplingFrequencyIndex = uint8_t(b[0] >> 6);
    s.blocks = uint8_t(4 * ((b[0] >> 4 & 3) + 1));
    s.channelMode = uint8_t(b[0] >> 2 & 3);
    s.allocationMethod = uint8_t(b[0] >> 1 & 1);
    s.subbands = b[0] & 1 ? 8 : 4;
    ConfigIsValid(s); // every header codes a valid configuration; this sets channels
    s.bitpool = b[1];
    s.frameCrc = b[2];
    // The checksum starts from 0x0F and leaves out b[2], which is the checksum itself.
    s.crc = CrcByte(CrcByte(0x0F, b[0]), b[1]);
    s.bitPosition = 24;
    // Flags left from an earlier joint stereo frame would make ReadSamples mix the channels of
    // this one.
    std::memset(s.join, 0, sizeof s.join);
    if (s.channelMode == SBC_MODE_JOINT_STEREO) {
        // The top subband is never joined, so its flag stays 0.
        for (int sb = 0; sb < s.subbands - 1; ++sb)
            s.join[sb] = uint8_t(b[3] >> (7 - sb) & 1);
        if (s.subbands == 8) {
            s.crc = CrcByte(s.crc, b[3]);
            s.bitPosition = 32;
        } else {
            // With 4 subbands the join field is half a byte and the first scale factor is the
            // other half. The byte is staged again, and ReadScaleFactors adds it to the checksum
            // whole.
            --d.cursor;
            s.bitPosition = 28;
        }
    } else {
        // Without a join field the fourth byte already belongs to the scale factors, so it is
        // given back.
        --d.cursor;
    }
    d.frameSampleBytes = FrameSampleBytes(s);
    // Without an output the call ends at the first header, with the stream's configuration left in
    // the state.
    if (!out)
        return BT_STATUS_SUCCESS;
    // Tested before anything is written, so a frame is either given its full room or not begun.
    if (d.frameSampleBytes > out->RoomLeft())
        return BT_STATUS_NO_RESOURCES;
    out->pcm->samplingFrequencyIndex = s.samplingFrequencyIndex;
    out->pcm->channels = s.channels;
    // Two factors a byte, and one byte more when they start in mid-byte: 8 factors from bit 4 end
    // at bit 36, which takes 5 bytes.
    Expect(s, WantScaleFactors, s.subbands * s.channels / 2 + (s.bitPosition & 7 ? 1 : 0));
    return KeepParsing;
}

// out is not null here, since ReadHeader ends the call without one.
int ReadScaleFactors(SbcCodecState& s, const Output* out)
{
    SbcDecoderExtent& d = s.decoder;
    const int count = s.subbands * s.channels;
    // The staged bytes begin with the byte that holds bitPosition, so only the offset within it
    // counts.
    uint32_t bit = uint32_t(s.bitPosition & 7);
    uint8_t crc = s.crc;
    for (int n = 0; n < count; ++n, bit += 4) {
        uint8_t byte = d.stagingBuffer[bit >> 3];
        uint8_t factor;
        if (bit & 7) {
            factor = byte & 0x0F;
            crc = CrcByte(crc, byte);
        } else {
            factor = byte >> 4;
            // a high nibble is checked with its byte, unless nothing follows it
            if (n == count - 1)
                crc = CrcBits(crc, byte, 4);
        }
        s.scaleFactor[n / s.subbands][n % s.subbands] = factor;
        s.scale[n / s.subbands][n % s.subbands] = 1 << (factor + 1);
    }
    s.crc = crc;
    s.bitPosition = int16_t(s.bitPosition + 4 * count);
    // A frame that fails the check still yields its full length of silence, which keeps the
    // output's timing. The allocation is not run on its factors.
    if (crc != s.frameCrc) {
        std::memset(out->pcm->samples + out->pcm->byteCount, 0, d.frameSampleBytes);
        out->pcm->byteCount = uint16_t(out->pcm->byteCount + d.frameSampleBytes);
        return BT_STATUS_FAILED;
    }
    AllocateBits(s);
    // the byte shared by the last scale factor and the first samples is read again
    uint32_t offset = uint32_t(s.bitPosition & 7);
    if (offset)
        --d.cursor;
    // Rounded up to whole bytes, counting the bits before the first sample: offset 4 and 250
    // sample bits take 261 / 8 = 32 bytes.
    Expect(s, WantSamples, (offset + SampleBits(s) + 7) / 8);
    return KeepParsing;
}

// scale x ((2q + 1) / levels - 1), PCM x 2^15
inline int32_t Dequantize(uint32_t q, uint16_t levels, int32_t scale)
{
    // With levels = 3, q = 1 gives 49152 / 3 = 16384 and so 0, while q = 0 gives 5461 - 16384 =
    // -10923, about -2/3 in units of 2^14. The largest 16-bit q still stays below 2^31.
    int32_t ratio = Wrap((q << 15) + (1u << 14)) / levels;
    return MulW(MulW(ratio - (1 << 14), scale), 2);
}

int ReadSamples(SbcCodecState& s, const Output* out)
{
    SbcDecoderExtent& d = s.decoder;
    const int m = s.subbands;
    BitReader reader(d.stagingBuffer, d.needed, uint32_t(s.bitPosition & 7));
    for (int blk = 0; blk < s.blocks; ++blk)
        for (int ch = 0; ch < s.channels; ++ch)
            for (int sb = 0; sb < m; ++sb) {
                // A subband without bits has nothing in the stream, and its levels are 0, which
                // Dequantize would divide by.
                uint8_t bits = s.bits[ch][sb];
                s.subbandSample[blk][ch][sb] = bits ? Dequantize(reader.Get(bits), s.levels[ch][sb], s.scale[ch][sb]) : 0;
            }
    for (int blk = 0; blk < s.blocks; ++blk)
        for (int sb = 0; sb < m; ++sb)
            if (s.join[sb]) {
                // Both values are taken out first, because the first store overwrites the sum that
                // the second still needs.
                int32_t sum = s.subbandSample[blk][0][sb], diff = s.subbandSample[blk][1][sb];
                s.subbandSample[blk][0][sb] = AddW(sum, diff);
                s.subbandSample[blk][1][sb] = SubW(sum, diff);
            }

    uint8_t* pcm = out->pcm->samples + out->pcm->byteCount;
    const int channels = s.channels;
    // Blocks go in time order because each channel's synthesis state is passed on from one block
    // to the next.
    for (int blk = 0; blk < s.blocks; ++blk)
        for (int ch = 0; ch < channels; ++ch) {
            int16_t samples[8];
            SynthesizeBlock(d.synthesis[ch], m, s.subbandSample[blk][ch], samples);
            for (int i = 0; i < m; ++i) {
                // Interleaved 16-bit samples, low byte first: block 1, i = 2, channel 1 of 2 with
                // 8 subbands lands at ((8 + 2) x 2 + 1) x 2 = 42.
                uint8_t* p = pcm + ((blk * m + i) * channels + ch) * 2;
                p[0] = uint8_t(samples[i]);
                p[1] = uint8_t(uint16_t(samples[i]) >> 8);
            }
        }
    out->pcm->byteCount = uint16_t(out->pcm->byteCount + d.frameSampleBytes);
    // Success means that no further frame of this size fits. Otherwise parsing goes on, and
    // ReadHeader checks the room again because the next frame may be larger.
    if (out->RoomLeft() < d.frameSampleBytes)
        return BT_STATUS_SUCCESS;
    Restart(s);
    return KeepParsing;
}

int Parse(SbcCodecState& s, const uint8_t* end, const Output* out)
{
    SbcDecoderExtent& d = s.decoder;
    Restart(s);
    for (;;) {
        // A stage empties the buffer through Expect or Restart before parsing goes on, so a full
        // buffer here means broken state. Both counts are 0 after Restart, hence the test of
        // buffered.
        if (d.needed > SBC_STAGING_BYTES || (d.buffered && d.buffered >= d.needed)) {
            km::Trace("Decoder Has a Trap!, %d, %d\n", d.needed, d.buffered);
            Restart(s);
            continue;
        }
        if (d.parserStage == WantSync) {
            while (d.cursor < end && *d.cursor != SBC_SYNC_WORD)
                ++d.cursor;
            // This status stands for input that ran out, here and in the middle of a stage, even
            // if earlier frames of the call were decoded.
            if (d.cursor == end)
                return BT_STATUS_SDP_CONT_STATE;
            ++d.cursor;
            Expect(s, WantHeader, 4);
            continue;
        }
        size_t left = size_t(end - d.cursor);
        size_t wanted = size_t(d.needed - d.buffered);
        size_t count = wanted < left ? wanted : left;
        if (count > SBC_STAGING_BYTES) {
            km::Trace("N is Too Big %d, %d, %d, %d\n", int(count), d.needed, d.buffered, int(left));
            Restart(s);
            continue;
        }
        std::memcpy(d.stagingBuffer + d.buffered, d.cursor, count);
        d.cursor += count;
        d.buffered = uint16_t(d.buffered + count);
        if (d.buffered < d.needed)
            return BT_STATUS_SDP_CONT_STATE;

        int result = d.parserStage == WantHeader         ? ReadHeader(s, out)
                     : d.parserStage == WantScaleFactors ? ReadScaleFactors(s, out)
                                                         : ReadSamples(s, out);
        if (result != KeepParsing)
            return result;
    }
}

} // namespace

} // namespace sbc

BtStatus SbcDecode(SbcCodecState* state, const uint8_t* input, uint16_t length, uint16_t* consumed, SbcPcmBuffer* pcm,
                   uint16_t capacity)
{
    BtStatus status = BT_STATUS_INVALID_PARM;
    if (consumed)
        *consumed = 0;
    // input may be null only with length 0, and samples only with capacity 0. A null pcm asks for
    // the header alone.
    if (state && consumed && (input || !length) && (!pcm || pcm->samples || !capacity)) {
        *consumed = length;
        const uint8_t* end = input + length;
        state->decoder.cursor = input;
        sbc::Output out{pcm, capacity};
        // What was used is measured by the cursor. With a null pcm it is reported as 0, so the
        // caller can pass the same bytes again to decode them.
        status = BtStatus(sbc::Parse(*state, end, pcm ? &out : nullptr));
        *consumed = pcm ? uint16_t(length - (end - state->decoder.cursor)) : 0;
    }
    if (status != BT_STATUS_SUCCESS)
        km::Trace("Decoder Failed!\n");
    return status;
}
