#include "Pluff/App/Widgets/ProgramStart.h"

#include "Pluff/App/Widgets/ImportPanel.h"
#include "Pluff/App/Widgets/MenuBar.h"
#include "Pluff/App/Widgets/UpdateDialog.h"
#include "Pluff/App/Widgets/WelcomeWindow.h"
#include "Pluff/Effects/Effect.h"
#include "Pluff/Encode/ItemOutputRendering.h"
#include "Pluff/Interface/Sounds.h"
#include "Pluff/Interface/Widgets/SoundEffectBackend.h"
#include "Pluff/Items/Item.h"
#include "Pluff/Model/Model.h"
#include "Pluff/Model/Widgets/ClipboardWriter.h"
#include "Pluff/Params/Presets.h"
#include "Pluff/Runtime/UserDefaults.h"
#include "Pluff/Updates/AppUpdater.h"
#include "Pluff/Unsplash/UnsplashPhotoSource.h"
#include "Pluff/Unsplash/Widgets/UnsplashThumbnails.h"
#include "Pluff/Unsplash/Widgets/UnsplashWindow.h"

#include <QApplication>

#include <span>

namespace pluff {

std::unique_ptr<AppDelegate> startProgram(ProgramStart start) {
    Model::Options modelOptions;
    modelOptions.settings = UserDefaults::shared().settings();
    modelOptions.defaults = &UserDefaults::shared();
    modelOptions.altKeyHeld = altKeyHeld;
    installSystemClipboardSink();
    installSoundEffectBackend();
    installSoundHooks(modelOptions, modelOptions.settings);
    Model::configureShared(std::move(modelOptions));
    installItemOutputRenderer();
    installEffectRenderer();
    // The window never stops for a decode's turn in memory; the renders behind it wait instead.
    setDecodesWaitOnThisThread(false);
    // Quit, Close Window, Settings… and the rest work from every window, with or without a main one.
    MenuBar::installApplicationCommands();
    // The model is made here, once everything it renders and sounds with is installed.
    Model& model = Model::shared();
    connectSoundHooks(model, UserDefaults::shared().settings());
    Item::setSelectedPresetNameProvider([&model]() -> std::optional<std::string> {
        return Presets::selectedPresetName(model.settings(), model.presets());
    });

    // The stock-photo service in place of the quiet one: the add-images button offers it when a
    // key is set, and photos dropped on the window are downloaded and added.
    static UnsplashPhotoSource stockPhotos([] { QApplication::beep(); });
    stockPhotos.setSearchWindowOpener([] { UnsplashWindowController::shared().show(); });
    stockPhotos.setThumbnailLookup([](const std::string& id) -> std::optional<Image> {
        const UnsplashThumbnail* cached = unsplashThumbnailCache().object(QString::fromStdString(id));
        if (!cached || cached->encoded.isEmpty()) return std::nullopt;
        try {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(cached->encoded.constData());
            return Image::load(std::span<const std::uint8_t>(begin, std::size_t(cached->encoded.size())));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    StockPhotoSource::install(&stockPhotos);

    connectUpdateDialogs(AppUpdater::shared());
    AppDelegateOptions options;
    options.launchedAsLoginItem = start.background;
    options.services.welcome = WelcomeController::shellService();
    options.launchDate = start.launchDate;
    if (start.adjust) start.adjust(options);
    auto delegate = std::make_unique<AppDelegate>(std::move(options));
    delegate->applicationDidFinishLaunching();
    if (!start.files.isEmpty() || !start.links.isEmpty()) delegate->handOver(start.files, start.links);
    return delegate;
}

} // namespace pluff
