#pragma once
// A simulated device's end of an RFCOMM channel as an OBEX link, for the OBEX services that
// scenario devices host.

#include "stack_sim/rfcomm_layer.h"

#include "obex/obex_link.h"

namespace stacksim {

// The device's end of the channel as an OBEX link.
class ChannelLink : public obex::Link {
public:
    explicit ChannelLink(RfcommPeer& peer) : peer_(peer) {}
    void setSinks(DataSink data, ClosedSink closed) override
    {
        data_ = std::move(data);
        closed_ = std::move(closed);
    }
    bool send(const obex::Bytes& bytes) override
    {
        peer_.Send(bytes.data(), bytes.size());
        return true;
    }
    void close() override { peer_.Close(); }

    void received(const uint8_t* data, size_t size)
    {
        if (data_)
            data_(data, size);
    }
    void closed()
    {
        if (closed_)
            closed_();
    }
    RfcommPeer& peer() const { return peer_; }

private:
    RfcommPeer& peer_;
    DataSink data_;
    ClosedSink closed_;
};

} // namespace stacksim
