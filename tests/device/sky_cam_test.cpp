// The sky camera through the real device client and its screen facade, against the fake
// telescope on loopback and the manual clock.

#include "support/role_link_fixture.h"

#include "device/vantrel_sky_camera.h"
#include "platform/byte_codec.h"

namespace {

using Server = FakeVantrelAccessServer;

// Builds the controls payload the parser expects: eight big-endian bytes, a mode byte, a zero
// byte, then three 16-bit values. A gain of 300 lands at offsets 2 and 3 as 01 2c.
QByteArray ctrlsBytes(quint8 mode, quint16 gain, quint16 gamma, quint16 exposure) {
    ByteWriter w(Endian::Big);
    w.u8(mode).u8(0).u16(gain).u16(gamma).u16(exposure);
    return w.take();
}

// Stands in for the device's memory: gain and gamma outlive each request, so every reply shows the
// changes applied up to that moment. The tests use this to tell which reply a caller received.
class SkyCamTest : public RoleLinkFixture {
protected:
    // The device applies each change and answers with the controls after it.
    void deviceAppliesChanges() {
        // A request is an id byte and a big-endian 16-bit value. With both values at 0, the
        // request 01 01 2c stores gain 300 and is answered 01, then 01 00 01 2c 00 00 00 64. The
        // mode 1 and exposure 100 in that answer are fixed.
        vantrel.setReply(code(C::SET_SKY_CAM_CTRL), [this](const QByteArray& request) {
            ByteReader r(request, Endian::Big);
            const quint8 id = r.u8();
            const quint16 value = r.u16();
            if (id == SkyCamCtrls::gainId) gain = value;
            if (id == SkyCamCtrls::gammaId) gamma = value;
            return QByteArray(1, '\x01') + ctrlsBytes(1, gain, gamma, 100);
        });
    }
    quint16 gain = 0;
    quint16 gamma = 0;
};

// Covers the ways a frame fetch ends empty: not connected, a reply that is no JPEG, and no reply
// in time. Only the middle fetch yields the payload, unchanged.
TEST_F(SkyCamTest, FramesAreJpegOrNothing) {
    EXPECT_FALSE(finish(client->skyCam().fetchSkyCamFrame()).has_value());
    connectAsMaster();
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946");
    vantrel.setReply(code(C::GET_SKY_CAM_FRAME), [jpeg](const QByteArray&) { return jpeg; });
    EXPECT_EQ(finish(client->skyCam().fetchSkyCamFrame()), jpeg);
    // These bytes lack the ff d8 start of the accepted reply, so the fetch ends without a frame
    // instead of passing them on.
    vantrel.setReply(code(C::GET_SKY_CAM_FRAME), [](const QByteArray&) { return QByteArray::fromHex("89504e470d0a"); });
    EXPECT_FALSE(finish(client->skyCam().fetchSkyCamFrame()).has_value());

    // With no reply set, both fetches below stay open until the timeout.
    vantrel.clearReply(code(C::GET_SKY_CAM_FRAME));
    auto waiting = testing_support::startTask(client->skyCam().fetchSkyCamFrame());
    auto joined = testing_support::startTask(client->skyCam().fetchSkyCamFrame());
    // The wait must still be running after 11 s of manual time and end within the drive that
    // follows, which brackets the timeout from both sides.
    clock.advance(11000);
    testing_support::processEvents();
    EXPECT_FALSE(waiting->done);
    ASSERT_TRUE(drive([&] { return waiting->done && joined->done; }, 2000));
    EXPECT_FALSE(waiting->value->has_value());
    EXPECT_EQ(logCount("Timeout waiting for sky cam frame"), 1) << "only the caller that asked logs";
    // One request for the JPEG, one for the wrong bytes and one shared by the two waiting callers.
    // The fetch before connecting sent none.
    EXPECT_EQ(payloadsOf(C::GET_SKY_CAM_FRAME).size(), 3);
}

TEST_F(SkyCamTest, ControlsAreReadOnceForEveryoneWaiting) {
    connectAsMaster();
    auto first = testing_support::startTask(client->skyCam().fetchSkyCamCtrls());
    auto second = testing_support::startTask(client->skyCam().fetchSkyCamCtrls());
    // No automatic reply is set, so the answer is sent by hand, and only once the request has
    // arrived. That keeps both callers waiting on the same request.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::GET_SKY_CAM_CTRLS).size() == 1; }));
    vantrel.send(Server::kMain, code(C::GET_SKY_CAM_CTRLS), ctrlsBytes(3, 250, 50, 625));
    ASSERT_TRUE(drive([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->value->has_value());
    EXPECT_EQ((*first->value)->mode, 3);
    EXPECT_EQ((*first->value)->gain, 250);
    EXPECT_EQ((*second->value)->exposure, 625);
    EXPECT_EQ(payloadsOf(C::GET_SKY_CAM_CTRLS).size(), 1);
    // Seven of the eight bytes: the last value is incomplete, so the whole payload is refused.
    EXPECT_FALSE(SkyCamCtrls::tryParse(ctrlsBytes(3, 1, 2, 3).left(7)).has_value());
}

TEST_F(SkyCamTest, ADifferentControlChangeIsNotMergedIntoThePendingOne) {
    connectAsMaster();
    deviceAppliesChanges();
    // All three changes start before any is answered. On the wire, gain 300 is 01 01 2c and gamma
    // 70 is 02 00 46; a change may share a pending request only when id and value both match.
    auto gainChange = testing_support::startTask(client->skyCam().setSkyCamCtrl(SkyCamCtrls::gainId, 300));
    auto gammaChange = testing_support::startTask(client->skyCam().setSkyCamCtrl(SkyCamCtrls::gammaId, 70));
    auto sameGain = testing_support::startTask(client->skyCam().setSkyCamCtrl(SkyCamCtrls::gainId, 300));
    ASSERT_TRUE(drive([&] { return gainChange->done && gammaChange->done && sameGain->done; }));
    // One request for the two identical changes, then the other change on its own.
    EXPECT_EQ(payloadsOf(C::SET_SKY_CAM_CTRL), (QList<QByteArray>{QByteArray::fromHex("01012c"), QByteArray::fromHex("020046")}));
    ASSERT_TRUE(gainChange->value->ctrls.has_value());
    EXPECT_EQ(gainChange->value->ctrls->gain, 300);
    // Gamma is still 0 because this reply was built before the gamma request reached the fake. A
    // 70 here would mean the caller was given the other change's answer.
    EXPECT_EQ(gainChange->value->ctrls->gamma, 0) << "the gain change's own answer";
    EXPECT_EQ(sameGain->value->ctrls->gain, 300);
    EXPECT_EQ(sameGain->value->ctrls->gamma, 0);
    ASSERT_TRUE(gammaChange->value->ctrls.has_value());
    EXPECT_TRUE(gammaChange->value->accepted);
    EXPECT_EQ(gammaChange->value->ctrls->gamma, 70);
}

TEST_F(SkyCamTest, ChangeRepliesAndTheFacade) {
    // The facade works through the client that initialize sets up, so without one its calls throw.
    // The fixture's pointer must then be set to the new client before the rest of the test uses
    // it.
    VantrelClient::shutdown();
    EXPECT_THROW(finish(VantrelSkyCamera::getCtrls()), std::logic_error);
    client = &VantrelClient::initialize(newState());
    // Later checks compare against this starting value, so they do not depend on what the epoch
    // begins at.
    const qint64 epoch = VantrelSkyCamera::previewEpoch().value();
    connectAsViewer();
    const SkyCamSetResult refused = finish(VantrelSkyCamera::setCtrl(SkyCamCtrls::exposureId, 625));
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(VantrelSkyCamera::previewEpoch().value(), epoch) << "a viewer changes nothing";
    EXPECT_TRUE(payloadsOf(C::SET_SKY_CAM_CTRL).isEmpty());
    client->connection().disconnect();

    connectAsMaster();
    // A lone 01 byte accepts the change but carries no controls, so accepted and ctrls have to be
    // checked separately.
    vantrel.setReply(code(C::SET_SKY_CAM_CTRL), [](const QByteArray&) { return QByteArray(1, '\x01'); });
    const SkyCamSetResult bare = finish(VantrelSkyCamera::setCtrl(SkyCamCtrls::exposureId, 625));
    EXPECT_TRUE(bare.accepted);
    EXPECT_FALSE(bare.ctrls.has_value());
    // Id 3 followed by 625, which is 0x0271.
    EXPECT_EQ(payloadsOf(C::SET_SKY_CAM_CTRL).last(), QByteArray::fromHex("030271"));
    EXPECT_EQ(VantrelSkyCamera::previewEpoch().value(), epoch + 1);

    // An empty reply has no acceptance byte and counts as a refusal, yet the request did go out,
    // so the epoch still moves, unlike for the viewer above.
    vantrel.setReply(code(C::SET_SKY_CAM_CTRL), [](const QByteArray&) { return QByteArray(); });
    const SkyCamSetResult empty = finish(VantrelSkyCamera::setCtrl(SkyCamCtrls::modeId, 1));
    EXPECT_FALSE(empty.accepted);
    EXPECT_EQ(VantrelSkyCamera::previewEpoch().value(), epoch + 2) << "refreshed even when the change failed";

    vantrel.clearReply(code(C::SET_SKY_CAM_CTRL));
    EXPECT_FALSE(finish(client->skyCam().setSkyCamCtrl(SkyCamCtrls::gainId, 5)).accepted);
    EXPECT_TRUE(logHas("Timeout waiting for sky cam set"));

    // Any reply ends the stop; without one it ends after 5 s.
    vantrel.setReply(code(C::STOP_SKY_CAM), [](const QByteArray&) { return QByteArray("x"); });
    EXPECT_TRUE(finish(VantrelSkyCamera::stopSession()));
    vantrel.clearReply(code(C::STOP_SKY_CAM));
    auto stopping = testing_support::startTask(client->skyCam().stopSkyCam());
    // Stops 100 ms short of the 5 s limit to show that the stop is still waiting; the drive below
    // carries it past the limit.
    clock.advance(4900);
    testing_support::processEvents();
    EXPECT_FALSE(stopping->done);
    EXPECT_TRUE(drive([&] { return stopping->done; }, 1000));
}

} // namespace
