// The packs list window: new packs, loading pack files and closing packs, over a scratch pack
// manager, with the links it opens recorded.

#include "tests/Pluff/PackEditor/PackEditorWindowSupport.h"

#include "Pluff/PackEditor/Widgets/PacksEditor.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

namespace pluff {
namespace {

namespace fs = std::filesystem;

// The window reaches the outside through callbacks that this fixture fills in. They read its
// fields when they are called, so a test can change openInEditor or chosen after the window has
// been made.
class PacksList : public test::PackEditorWindows {
protected:
    PacksEditor* list() {
        PacksEditor::Environment environment;
        environment.packs = &packs;
        environment.openLink = [this](const QString& link) { links.push_back(link); };
        environment.isOpenInEditor = [this](const std::string& id) { return openInEditor.count(id) > 0; };
        environment.choosePackFiles = [this](QWidget*) { return chosen; };
        auto* window = new PacksEditor(environment);
        // The window has no parent, so closing it is what deletes it. A test must not use the
        // pointer after that.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return window;
    }
    std::vector<QString> links;
    std::set<std::string> openInEditor;
    // No value stands for a cancelled file panel, a list for the files picked in it.
    std::optional<QStringList> chosen;
};

TEST_F(PacksList, NewTwiceMakesTwoPacksAndOpensEachInTheEditor) {
    PacksEditor* window = list();
    EXPECT_EQ(window->windowTitle(), "Effects Pack Editor");
    EXPECT_EQ(window->newAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    window->newPack();
    window->newPack();
    const auto all = packs.allPacks();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->name(), "New Pack");
    EXPECT_EQ(all[1]->name(), "New Pack");
    // Packs may share a name but never an id. Links and lookups go by id, so the two stay apart.
    EXPECT_NE(all[0]->id(), all[1]->id());
    EXPECT_EQ(all[1]->id().size(), 36u);
    EXPECT_EQ(window->selectedPack(), all[1]);
    ASSERT_EQ(window->list()->selectedItems().size(), 1);
    EXPECT_EQ(window->list()->row(window->list()->selectedItems().front()), 1);
    // Making a pack opens its link once, in the order the packs were made.
    EXPECT_EQ(links, (std::vector<QString>{packEditorLink(all[0]->id()), packEditorLink(all[1]->id())}));
    EXPECT_EQ(window->list()->count(), 2);
    test::saveScreenshot(*window, "packs-list");

    // A single click selects; a double click opens.
    QListWidget* rows = window->list();
    // visualItemRect gives viewport coordinates, so the clicks below are sent to the viewport and
    // not to the list itself.
    const QRect first = rows->visualItemRect(rows->item(0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_EQ(window->selectedPack(), all[0]);
    // Still the two links from newPack: a single click opened nothing.
    EXPECT_EQ(links.size(), 2u);
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_EQ(links.back(), packEditorLink(all[0]->id()));

    // Names follow the editor.
    all[0]->setName("Film");
    EXPECT_EQ(rows->item(0)->text(), "Film");
}

TEST_F(PacksList, CloseAsksBeforeUnloadingAPackThatWouldBeLost) {
    PacksEditor* window = list();
    window->closeSelectedPack(); // no selection: nothing
    window->newPack();
    const auto fresh = window->selectedPack();
    window->closeSelectedPack();
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "Close “New Pack”?");
    alert()->button(QMessageBox::Cancel)->click();
    // Events are run before the pack is looked up, so that the answer to the alert has taken
    // effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(packs.pack(fresh->id()), fresh) << "kept";

    window->closeSelectedPack();
    ASSERT_TRUE(waitForAlert());
    // This is not one of QMessageBox's standard buttons, so unlike Cancel it can't be fetched by a
    // constant and is found by its text.
    for (QAbstractButton* button : alert()->buttons())
        if (button->text() == "Close Pack") button->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(packs.pack(fresh->id()), nullptr);
    EXPECT_TRUE(packs.allPacks().empty());

    // A saved pack no editor shows goes at once; its file stays.
    const auto saved = addPack("Saved");
    const fs::path file = dir / "Saved.pluffEffectPack";
    saved->save(file);
    // addPack puts the pack into the manager without going through the window, so it has to be
    // selected here before closeSelectedPack has anything to close.
    window->setSelectedPack(saved);
    window->closeSelectedPack();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(packs.allPacks().empty());
    EXPECT_TRUE(fs::exists(file));

    // Open in an editor: asks.
    const auto edited = addPack("Edited");
    // The pack is saved like the one before, which leaves the open editor as the only reason to
    // ask.
    edited->save(dir / "Edited.pluffEffectPack");
    openInEditor.insert(edited->id());
    window->setSelectedPack(edited);
    window->closeSelectedPack();
    ASSERT_TRUE(waitForAlert());
    EXPECT_TRUE(alert()->informativeText().contains("open in an editor"));
    dismissAlerts();
}

// regression (the pipe): a named pipe chosen as a pack "couldn't be found".
TEST_F(PacksList, LoadAddsPackFilesWhereTheyLieAndSaysWhichDidNotOpen) {
    // Made outside the manager, so the list starts empty and what appears in it can only come from
    // the load.
    const auto other = std::make_shared<PluffPack>(PackEffectType::border, "Frames", std::vector<std::shared_ptr<Effect>>{});
    const fs::path good = dir / "Frames.pluffEffectPack";
    other->save(good);
    test::writeFile(dir / "Broken.pluffEffectPack", "not sealed");
    const fs::path pipe = dir / "Pipe.pluffEffectPack";
    // Opening a pipe that has no writer for reading blocks, so the loader must look at the kind of
    // file first or the window would hang. The mode lets the owner read it, so permissions are not
    // why it is refused.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PacksEditor* window = list();
    chosen = QStringList{QString::fromStdString(good.string()), QString::fromStdString((dir / "Broken.pluffEffectPack").string()),
                         QString::fromStdString(pipe.string()), QString::fromStdString((dir / "Gone.pluffEffectPack").string())};
    // One good file comes first and three bad ones follow. The good one must be loaded despite the
    // others, and the failures are gathered into a single alert.
    window->loadAction()->trigger();
    ASSERT_EQ(packs.allPacks().size(), 1u);
    EXPECT_EQ(packs.allPacks()[0]->name(), "Frames");
    EXPECT_EQ(window->list()->item(0)->text(), "Frames");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert()->text(), "Some packs couldn’t be loaded.");
    const QStringList said = alert()->informativeText().split(QLatin1Char('\n'));
    // One line for each failure, in the order the files were chosen, and each kind has its own
    // wording: damaged, not a readable kind of file, missing.
    EXPECT_EQ(said, (QStringList{
                        "The effect pack “Broken.pluffEffectPack” couldn’t be opened. It’s damaged, or it wasn’t made "
                        "for this copy of Pluff.",
                        "The effect pack “Pipe.pluffEffectPack” couldn’t be opened. It isn’t a file Pluff can read (it "
                        "is a named pipe).",
                        "The effect pack “Gone.pluffEffectPack” couldn’t be found."}));
    dismissAlerts();
    chosen.reset();
    window->loadAction()->trigger(); // cancelled
    EXPECT_EQ(packs.allPacks().size(), 1u);
}

} // namespace
} // namespace pluff
