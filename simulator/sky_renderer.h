#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <vector>

// Renders 8-bit gray sensor frames of the sky around a J2000 position: the bright-star catalogue
// and synthetic fainter stars fixed on the sky (the same stars wherever the camera points), each a
// Gaussian of the given blur integrated over its pixels, on a sky background with Gaussian noise
// and hot pixels. North is up and east to the left. Deterministic for a seed and frame number.
class SkyRenderer {
public:
    struct SkyStar {
        double raHours = 0;
        double decDeg = 0;
        double mag = 0;
    };

    struct View {
        double raHours = 0;
        double decDeg = 0;
        int width = 640;
        int height = 480;
        double arcsecPerPixel = 6;
        double sigmaPixels = 1.2; // a star's Gaussian sigma
        double skyLevel = 18;
        double noiseSigma = 2.5;
        int hotPixels = 0;
        quint32 frameNumber = 0; // picks the noise of this frame
        double fluxScale = 1;    // exposure relative to the reference
        // A Bahtinov mask's spikes over each bright star; the central one shifted by this many
        // pixels per pixel of blur beyond the seeing.
        bool bahtinovMask = false;
        double bahtinovShift = 0;
    };

    struct Frame {
        int width = 0;
        int height = 0;
        QByteArray gray; // width x height bytes, row by row
    };

    SkyRenderer(QList<SkyStar> catalogue, quint32 seed, double faintPerSqDeg, double limitingMag);

    Frame render(const View& view) const;

    // The sky camera's view: the whole sky above the site in a fisheye picture, the zenith in the
    // middle, north up and east to the left, the horizon on the circle's edge.
    struct AllSkyView {
        double latitude = 0;
        double longitude = 0;
        double unixSeconds = 0;
        int size = 640;
        double skyLevel = 18;
        double noiseSigma = 2.5;
        quint32 frameNumber = 0;
        double fluxScale = 1;
    };
    Frame renderAllSky(const AllSkyView& view) const;
    // The stars inside the view, with their pixel positions (for tests and the solver).
    struct Placed {
        double x;
        double y;
        double mag;
    };
    QList<Placed> starsIn(const View& view) const;

    // The bright-star catalogue of the assets.
    static QList<SkyStar> loadCatalogue();

    static QByteArray jpeg(const Frame& frame, int quality = 90);

private:
    // Adds the frame's noise and the camera's hot pixels and rounds to bytes.
    Frame finish(std::vector<float>& values, int width, int height, double noiseSigma, quint32 frameNumber,
                 int hotPixels) const;
    QList<SkyStar> faintStarsOfCell(int raCell, int decCell) const;

    QList<SkyStar> _catalogue;
    quint32 _seed;
    double _faintPerSqDeg;
    double _limitingMag;
    std::vector<float> _noise; // a table of normal draws, indexed from a per-frame start
};
