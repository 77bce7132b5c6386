/*
 * Loads a bundled picture as luma once and runs the crescent meter on it, either directly or on a
 * worker. ensureLoaded() must have finished before the analyses give a result; until then they
 * return none. The loaded pixels sit behind a shared pointer that worker calls copy, while the
 * flags, the size and the call records are changed outside the worker lambdas.
 */
#include "focus/moon_disc_simulator.h"

#include "platform/assets.h"
#include "platform/debug_log.h"
#include "platform/incoming_image_decode.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kPlaceholder = "assets/imager_display.png";

struct DecodedPicture {
    std::vector<quint8> luma;
    int width = 0;
    int height = 0;
};

// Gives an empty picture when decoding fails, which ensureLoaded() takes as nothing loaded. The
// rows are copied one by one into a buffer of exactly width x 4 bytes per row, the layout handed
// on for the luma conversion.
DecodedPicture decodeFirstFrame(const QByteArray& encoded) {
    QImage image = IncomingImageDecode::decode(encoded, kAssetPictures).image;
    if (image.isNull()) return {};
    image = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray rgba(qsizetype(image.width()) * image.height() * 4, '\0');
    for (int row = 0; row < image.height(); ++row)
        std::memcpy(rgba.data() + qsizetype(row) * image.width() * 4, image.constScanLine(row), size_t(image.width()) * 4);
    return {CrescentDiskMeter::lumaFromRgba(rgba, image.width(), image.height()), image.width(), image.height()};
}

// A function-local static, so the instance is created on first use and can be swapped by
// resetForTests().
std::unique_ptr<MoonDiscSimulator>& slot() {
    static std::unique_ptr<MoonDiscSimulator> simulator;
    return simulator;
}

} // namespace

MoonDiscSimulator& MoonDiscSimulator::instance() {
    if (!slot()) slot().reset(new MoonDiscSimulator());
    return *slot();
}

void MoonDiscSimulator::resetForTests() {
    // The old instance is kept, not freed: a load still running on it finishes on it and sees
    // that it is no longer the current one.
    static std::vector<std::unique_ptr<MoonDiscSimulator>> retired;
    if (slot()) retired.push_back(std::move(slot()));
    slot().reset(new MoonDiscSimulator());
}

QCoro::Task<> MoonDiscSimulator::ensureLoaded() {
    if (_luma || _loading) co_return;
    // Set before the first suspension, so a second call during the load returns at once; it does
    // not wait for the picture.
    _loading = true;
    MoonDiscSimulator* self = this;
    try {
        const std::optional<QByteArray> encoded = AssetReader::readBytes(QString::fromUtf8(kPlaceholder));
        if (!encoded) throw std::runtime_error(std::string("Unable to load asset: ") + kPlaceholder);
        QFuture<DecodedPicture> decoding = QtConcurrent::run([bytes = *encoded] { return decodeFirstFrame(bytes); });
        const DecodedPicture picture = co_await decoding;
        // The await lets other code run, so the instance may have been swapped since the load
        // began.
        if (slot().get() != self) co_return; // replaced meanwhile (tests); the old one stays as it was
        if (!picture.luma.empty()) {
            _width = picture.width;
            _height = picture.height;
            _luma = std::make_shared<const std::vector<quint8>>(picture.luma);
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Moon disc simulator failed to load placeholder: ") + QString::fromUtf8(error.what()));
    }
    if (slot().get() == self) _loading = false;
}

std::optional<CrescentMeterResult> MoonDiscSimulator::analyze(const CrescentScene& scene) const {
    // Count and scene are recorded before the check for a picture, so a call that returns none is
    // recorded too.
    ++_analyzeCount;
    _lastScene = scene;
    if (!_luma) return std::nullopt;
    return CrescentDiskMeter::analyzeLuma(*_luma, _width, _height, scene);
}

// The scene is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<std::optional<CrescentMeterResult>> MoonDiscSimulator::analyzeOnWorker(CrescentScene scene) const {
    ++_analyzeCount;
    _lastScene = scene;
    if (!_luma) co_return std::nullopt;
    QFuture<CrescentMeterResult> metering =
        QtConcurrent::run([luma = _luma, width = _width, height = _height, scene] {
            return CrescentDiskMeter::analyzeLuma(*luma, width, height, scene);
        });
    const CrescentMeterResult result = co_await metering;
    std::optional<CrescentMeterResult> answer = result;
    co_return answer;
}
