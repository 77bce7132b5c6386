#include "device/vantrel_ccd_imaging.h"

VantrelCcdImaging::VantrelCcdImaging(Parts parts) : _parts(parts) {}

QCoro::Task<bool> VantrelCcdImaging::startCCDLiveView(bool) { co_return false; }
QCoro::Task<> VantrelCcdImaging::pauseCCDLiveView() { co_return; }
void VantrelCcdImaging::resetCCDCaptureState() {}
QCoro::Task<> VantrelCcdImaging::resumeLiveViewAfterShortCcdRun() { co_return; }
void VantrelCcdImaging::startViewerCCDLiveView() {}
void VantrelCcdImaging::cancelViewerCcdFrameTimer() {}
void VantrelCcdImaging::requestCCDPreview() {}
