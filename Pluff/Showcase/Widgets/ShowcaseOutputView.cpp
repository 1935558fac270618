/*
 * Lets the user edit the export settings, and mirrors the model's copy of them. An edit copies the
 * settings out of the model, changes one field and hands the whole copy back through setOutput(),
 * so the other fields keep their values. In the other direction refresh() writes the settings into
 * the controls. It must not set off the edit handlers, so it blocks signals, or relies on signals
 * that Qt sends for user input alone. The controls are empty or at their defaults until the first
 * refresh().
 */
#include "Pluff/Showcase/Widgets/ShowcaseOutputView.h"

#include "Pluff/Showcase/Widgets/ShowcaseViewParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

#include <cmath>

namespace pluff {

namespace fs = std::filesystem;
using namespace showcaseparts;

// 845 tenths arrive as 84.5 and give 85; 844 give 84.
int ShowcaseOutputView::qualityFromSlider(double value) { return int(std::lround(value)); }

ShowcaseOutputView::ShowcaseOutputView(ShowcaseModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* layout = column(this, 10);
    layout->addWidget(headline(tr("Output")));
    // The builders append to the layout, so the order of these calls is the order on screen. They
    // also create the widgets that refresh() uses without checking for null, so none can be left
    // out.
    buildFolderRow(*layout);
    buildFormatAndQuality(*layout);
    buildSizes(*layout);
    buildExistingFiles(*layout);
    buildStages(*layout);
    keyNote_ = caption(qt(showcaseNoKeyMessage));
    keyNote_->setObjectName(QStringLiteral("keyNote"));
    layout->addWidget(keyNote_);
}

// "Export to:", the folder (shown in the file manager by its button) and "Choose…".
void ShowcaseOutputView::buildFolderRow(QVBoxLayout& layout) {
    QHBoxLayout* folderRow = row();
    folderRow->addWidget(new QLabel(tr("Export to:")));
    folderButton_ = new QPushButton;
    folderButton_->setObjectName(QStringLiteral("revealFolder"));
    folderButton_->setFlat(true);
    folderButton_->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    folderButton_->setToolTip(tr("Show this folder in File Manager"));
    folderRow->addWidget(folderButton_);
    folder_ = new MiddleTruncatedLabel;
    folder_->setObjectName(QStringLiteral("exportFolder"));
    folderRow->addWidget(folder_, 1);
    chooseFolder_ = new QPushButton(tr("Choose…"));
    chooseFolder_->setObjectName(QStringLiteral("chooseFolder"));
    folderRow->addWidget(chooseFolder_);
    layout.addLayout(folderRow);
    connect(folderButton_, &QPushButton::clicked, this, [this] { model_.revealDestination(); });
    connect(chooseFolder_, &QPushButton::clicked, this, [this] { model_.chooseDestination(); });
}

// The format picker and the quality slider with its value.
void ShowcaseOutputView::buildFormatAndQuality(QVBoxLayout& layout) {
    QHBoxLayout* formatRow = row();
    formatRow->addWidget(new QLabel(tr("Format")));
    format_ = new QComboBox;
    format_->setObjectName(QStringLiteral("format"));
    // An item's place in the box is its format: the handler below indexes allShowcaseFormats with
    // it, and refresh() selects by the enum's number. The array must therefore list the formats in
    // the order of their enum values, starting at 0.
    for (auto format : allShowcaseFormats) format_->addItem(qt(std::string(title(format))), qt(std::string(textValue(format))));
    formatRow->addWidget(format_);
    formatRow->addStretch();
    layout.addLayout(formatRow);
    // activated is sent for a choice by the user, not for setCurrentIndex().
    connect(format_, &QComboBox::activated, this, [this](int index) {
        ShowcaseOutputSettings output = model_.output();
        output.format = allShowcaseFormats[std::size_t(index)];
        model_.setOutput(output);
    });

    QHBoxLayout* qualityRow = row();
    qualityRow->addWidget(new QLabel(tr("Quality")));
    quality_ = new QSlider(Qt::Horizontal);
    quality_->setObjectName(QStringLiteral("quality"));
    // The ends stand for qualities 40 and 100.
    quality_->setRange(400, 1000); // tenths, so the slider moves continuously
    qualityRow->addWidget(quality_, 1);
    qualityValue_ = new QLabel;
    qualityValue_->setFixedWidth(44);
    qualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityRow->addWidget(qualityValue_);
    layout.addLayout(qualityRow);
    connect(quality_, &QSlider::valueChanged, this, [this](int tenths) {
        ShowcaseOutputSettings output = model_.output();
        output.quality = qualityFromSlider(tenths / 10.0);
        // Many slider steps round to the same quality. Going from 853 to 854 gives 85 both times,
        // so the model is not told again.
        if (output != model_.output()) model_.setOutput(output);
    });
}

// The long edge, and the extra size when it is on.
void ShowcaseOutputView::buildSizes(QVBoxLayout& layout) {
    QHBoxLayout* sizeRow = row();
    sizeRow->addWidget(new QLabel(tr("Long edge")));
    const auto numberField = [&](const QString& name) {
        auto* field = new QLineEdit;
        field->setObjectName(name);
        field->setFixedWidth(70);
        // The validator lets unfinished input through, such as an empty field or 0, so the handler
        // below checks the number again.
        field->setValidator(new QIntValidator(1, 100000, field));
        return field;
    };
    longEdge_ = numberField(QStringLiteral("longEdge"));
    sizeRow->addWidget(longEdge_);
    extra_ = new QCheckBox(tr("Extra size"));
    extra_->setObjectName(QStringLiteral("extraSizeOn"));
    sizeRow->addWidget(extra_);
    extraSize_ = numberField(QStringLiteral("extraSize"));
    sizeRow->addWidget(extraSize_);
    sizeRow->addStretch();
    layout.addLayout(sizeRow);
    // The pointer to member tells the shared handler which setting the field edits. textEdited is
    // sent for typing but not for setText(), so refresh() can fill these fields without blocking
    // signals.
    const auto storeNumber = [this](QLineEdit* field, int ShowcaseOutputSettings::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            bool ok = false;
            const int value = text.toInt(&ok);
            // While the field is empty or holds 0 the model keeps its last good number, and a
            // refresh() after the field loses focus puts that number back.
            if (!ok || value < 1) return;
            ShowcaseOutputSettings output = model_.output();
            output.*member = value;
            model_.setOutput(output);
        });
    };
    storeNumber(longEdge_, &ShowcaseOutputSettings::longEdge);
    storeNumber(extraSize_, &ShowcaseOutputSettings::extraSize);
    connect(extra_, &QCheckBox::toggled, this, [this](bool on) {
        ShowcaseOutputSettings output = model_.output();
        output.writesExtraSize = on;
        model_.setOutput(output);
    });
}

// What happens to files already there: Replace or Skip.
void ShowcaseOutputView::buildExistingFiles(QVBoxLayout& layout) {
    QHBoxLayout* existingRow = row();
    existingRow->addWidget(new QLabel(tr("Existing files")));
    replace_ = new QRadioButton(tr("Replace"));
    skip_ = new QRadioButton(tr("Skip"));
    // The group makes the two buttons exclusive.
    auto* group = new QButtonGroup(this);
    group->addButton(replace_);
    group->addButton(skip_);
    existingRow->addWidget(replace_);
    existingRow->addWidget(skip_);
    existingRow->addStretch();
    layout.addLayout(existingRow);
    // One handler serves both buttons: choosing Skip unchecks Replace, which arrives here as `on`
    // false.
    connect(replace_, &QRadioButton::toggled, this, [this](bool on) {
        ShowcaseOutputSettings output = model_.output();
        output.replacesExisting = on;
        model_.setOutput(output);
    });
}

// The stages an export runs, in two lines of boxes.
void ShowcaseOutputView::buildStages(QVBoxLayout& layout) {
    QHBoxLayout* stageRow = row(nullptr, 14);
    stageRow->setAlignment(Qt::AlignTop);
    stageRow->addWidget(new QLabel(tr("Export")), 0, Qt::AlignTop);
    QVBoxLayout* stageColumns = column(nullptr, 4);
    // The English name does three jobs: it is the text handed to tr(), the box's object name and
    // its key in `stages_`. refresh() looks up the same names, so a stage added or renamed here
    // must be changed there too.
    const std::vector<std::vector<std::pair<const char*, bool ShowcaseOutputSettings::*>>> lines{
        {{"Showcase images", &ShowcaseOutputSettings::includesShowcase},
         {"Gallery images", &ShowcaseOutputSettings::includesGallery},
         {"Hero images", &ShowcaseOutputSettings::includesHero}},
        {{"Descriptions", &ShowcaseOutputSettings::includesDescriptions},
         {"Gallery alt text", &ShowcaseOutputSettings::includesAltText},
         {"Pack manifest", &ShowcaseOutputSettings::includesPackManifest}}};
    for (const auto& line : lines) {
        QHBoxLayout* boxes = row(nullptr, 14);
        for (const auto& [name, member] : line) {
            auto* box = new QCheckBox(tr(name));
            box->setObjectName(QString::fromLatin1(name));
            stages_[name] = box;
            boxes->addWidget(box);
            // `member` is a structured binding, which C++17 lambdas can't capture by name; the
            // initialiser makes a copy that outlives the loop.
            connect(box, &QCheckBox::toggled, this, [this, member = member](bool on) {
                ShowcaseOutputSettings output = model_.output();
                output.*member = on;
                model_.setOutput(output);
            });
        }
        boxes->addStretch();
        stageColumns->addLayout(boxes);
    }
    stageRow->addLayout(stageColumns, 1);
    layout.addLayout(stageRow);
}

void ShowcaseOutputView::refresh() {
    const ShowcaseOutputSettings& output = model_.output();
    const auto& destination = model_.destination();
    // Without a folder there is nothing to reveal, so the button goes and the label says so.
    folderButton_->setVisible(destination.has_value());
    folder_->setText(destination ? qt(destination->string()) : tr("No folder chosen yet"));
    folder_->setToolTip(destination ? qt(destination->string()) : tr("Export will ask for a folder."));
    folder_->setForegroundRole(destination ? QPalette::WindowText : QPalette::PlaceholderText);
    folder_->update();
    chooseFolder_->setEnabled(!model_.isExporting());
    {
        // The blockers in this method keep a value coming from the model from being sent back to
        // it as an edit.
        QSignalBlocker block(format_);
        format_->setCurrentIndex(int(output.format));
    }
    {
        QSignalBlocker block(quality_);
        // The slider is finer than the stored quality, so it moves only when the two disagree
        // after rounding. At 853 with 85 stored it stays put; setting it to 850 would make the
        // handle jump under the user's drag. If 90 is stored, it goes to 900.
        if (qualityFromSlider(quality_->value() / 10.0) != output.quality) quality_->setValue(output.quality * 10);
    }
    qualityValue_->setText(QString::number(output.quality));
    // A field with the focus is left alone, so a refresh() caused by typing doesn't rewrite the
    // text being typed.
    setTextUnlessEditing(longEdge_, QString::number(output.longEdge));
    setTextUnlessEditing(extraSize_, QString::number(output.extraSize));
    extraSize_->setEnabled(output.writesExtraSize); // keeps its value while off
    {
        // All three are blocked together because checking one radio button also changes the other.
        QSignalBlocker a(extra_), b(replace_), c(skip_);
        extra_->setChecked(output.writesExtraSize);
        replace_->setChecked(output.replacesExisting);
        // Both calls are needed: Qt won't uncheck the checked button of an exclusive group, so
        // when Skip applies it is this call that clears Replace.
        skip_->setChecked(!output.replacesExisting);
    }
    const std::map<std::string, bool> on{{"Showcase images", output.includesShowcase},
                                         {"Gallery images", output.includesGallery},
                                         {"Hero images", output.includesHero},
                                         {"Descriptions", output.includesDescriptions},
                                         {"Gallery alt text", output.includesAltText},
                                         {"Pack manifest", output.includesPackManifest}};
    for (const auto& [name, box] : stages_) {
        QSignalBlocker block(box);
        // at() throws for a name missing from the map above, so its keys must cover those of
        // `stages_`.
        box->setChecked(on.at(name));
    }
    // The two stages that write text are the ones that bring up the note. With both off it stays
    // hidden even without a key.
    keyNote_->setVisible((output.includesDescriptions || output.includesAltText) && !model_.hasAPIKey());
}

} // namespace pluff
