// Shell output as the SSH manager hands it over: bytes decoded as UTF-8 across chunk borders, then
// the escape stripper and the terminal buffer. The first byte chooses how the rest is cut into
// chunks (0xff: one chunk); its low bits also ask for prompt reprints between chunks.

#include "fuzz_support.h"

#include "ssh/escape_stripper.h"
#include "ssh/terminal_buffer.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 mode = input.u8();
    const QByteArray stream = input.rest();
    const qsizetype piece = mode == 0xff ? std::max<qsizetype>(stream.size(), 1) : (mode & 0x3f) + 1;

    QStringDecoder decoder(QStringConverter::Utf8);
    TerminalBuffer buffer;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QString text = decoder.decode(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        // The stripper alone, on every chunk as it stands.
        (void)EscapeStripper::strip(text);
        (void)EscapeStripper::incompleteTailStart(text);
        buffer.writeShellOutput(text);
        if (mode & 0x40) buffer.reprintPromptIfBuried();
        buffer.trim();
        if (buffer.currentLine().size() > TerminalBuffer::kMaxLength) fuzz::fail();
        if (buffer.text().size() > TerminalBuffer::kMaxLength) fuzz::fail();
        if (buffer.pendingEscape().size() > text.size() + EscapeStripper::kHoldBackWindow + 1) fuzz::fail();
    }
    return 0;
}
