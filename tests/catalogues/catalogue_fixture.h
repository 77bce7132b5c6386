#pragma once

#include "catalogues/catalogue_error.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_services_reset.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "catalogues/web_catalog_loader.h"
#include "support/event_loop.h"
#include "support/task_runner.h"

#include <QHash>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <variant>

// Every catalogue service and the loader start fresh, reading fixture texts by file name instead
// of the built-in assets. A held file's reads wait until it is released, so a test can stand
// callers around one read in flight.
class CatalogueFixture : public ::testing::Test {
public:
    // Every catalogue service, the loader's texts and the debug log, as at process start.
    static void resetAll();

protected:
    struct Files {
        QHash<QString, QString> texts;          // by file name under assets/database/
        QHash<QString, int> reads;
        QHash<QString, Completion<std::monostate>> held;
    };

    void SetUp() override {
        resetAll();
        _files = std::make_shared<Files>();
        std::shared_ptr<Files> files = _files;
        setCatalogueAssetReaderForTests([files](QString path) -> QCoro::Task<QString> {
            const QString name = path.section(QLatin1Char('/'), -1);
            ++files->reads[name];
            if (files->held.contains(name)) {
                Completion<std::monostate> gate = files->held.value(name);
                co_await gate.wait(-1);
            }
            if (!files->texts.contains(name)) throw CatalogueError(QStringLiteral("Unable to load asset: ") + path);
            co_return files->texts.value(name);
        });
    }

    void TearDown() override {
        for (auto& gate : _files->held) gate.complete({});
        testing_support::processEvents();
        setCatalogueAssetReaderForTests({});
        resetAll();
    }

    static void resetServices() {
        resetCatalogueServicesForTests();
        resetDebugLogForTests();
    }

    void setFile(const QString& name, const QString& text) { _files->texts[name] = text; }
    void removeFile(const QString& name) { _files->texts.remove(name); }
    void hold(const QString& name) { _files->held[name] = Completion<std::monostate>(); }
    void release(const QString& name) {
        _files->held.take(name).complete({});
        testing_support::processEvents();
    }
    int reads(const QString& name) const { return _files->reads.value(name); }

    static QStringList log() { return *debugMessages().value(); }
    static bool logContains(const QString& text) {
        for (const QString& line : log()) {
            if (line.contains(text)) return true;
        }
        return false;
    }

    std::shared_ptr<Files> _files = std::make_shared<Files>();
};

inline void CatalogueFixture::resetAll() { resetServices(); }
