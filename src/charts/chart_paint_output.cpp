/*
 * Sends a chart's log lines and labels to the newest collector alive on the calling thread;
 * collectors nest, so they must be destroyed in reverse order of creation.
 */
#include "charts/chart_paint_output.h"

#include "platform/debug_log.h"

namespace {
thread_local ChartPaintOutput* activeOutput = nullptr;
} // namespace

ChartPaintOutput::ChartPaintOutput() : _previous(activeOutput) {
    activeOutput = this;
}

ChartPaintOutput::~ChartPaintOutput() {
    activeOutput = _previous;
}

void chartLog(const QString& line) {
    if (activeOutput)
        activeOutput->log.append(line);
    else
        addDebugMessage(line);
}

bool deferChartLabel(const ChartLabel& label) {
    if (!activeOutput) return false;
    activeOutput->labels.append(label);
    return true;
}
