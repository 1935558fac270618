/*
 * Provides the small controls from which filter editors are built: number, vector, colour, name
 * and texture fields. They share one pattern: setValue shows a value from outside without
 * reporting an edit, while a user's change is emitted as a signal for the owner to store. Where a
 * Qt widget would also signal a programmatic change, its signals are blocked during setValue. The
 * texture field shows its matches as thumbnails and rebuilds its name list and strip on each
 * setValue.
 */
#include "Pluff/Filters/Widgets/FilterEditorControls.h"

#include <QColorDialog>

#include "Pluff/Filters/FilterImage.h"
#include "Pluff/Inspector/SectionEdits.h"
#include "Pluff/Preview/Widgets/PreviewRenderState.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace pluff {

QString filterValueText(double value) {
    // A value that has no whole hundredfold shows a dash; 0.5 shows "50%".
    const auto hundredfold = AdjustmentEdits::wholeHundredfold(value);
    if (!hundredfold) return QStringLiteral("\u2014");
    //: A filter value as a whole percentage, plain digits: "-100%", "5000%".
    return QObject::tr("%1%").arg(QString::number(*hundredfold));
}

// MARK: FloatField

FloatField::FloatField(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight);
    setAttribute(Qt::WA_MacSmallSize);
    setMinimumWidth(44);
    setText(textOf(m_value));
    connect(this, &QLineEdit::editingFinished, this, &FloatField::commit);
}

QString FloatField::textOf(double value) {
    if (!std::isfinite(value)) return QStringLiteral("\u2014");
    // The shortest digits that still identify the value, in the user's locale. English shows
    // 1234.5 as "1,234.5", and commit parses with the same locale, so the separator is accepted
    // there.
    return QLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}

void FloatField::setValue(double value) {
    // NaN never equals itself, so two NaNs are matched explicitly to count as unchanged.
    const bool same = value == m_value || (std::isnan(value) && std::isnan(m_value));
    // The value is stored even when the text below is kept. If the user's text then fails to
    // parse, commit falls back to this newer value rather than the one shown before typing.
    m_value = value;
    if (hasFocus() && isModified()) return; // the user's text stays until it is committed
    if (!same || !isModified()) setText(textOf(value));
}

void FloatField::commit() {
    // regression: tabbing through a field used to write its rounded text back.
    if (!isModified()) return;
    bool ok = false;
    const double parsed = QLocale().toDouble(text().trimmed(), &ok);
    setModified(false);
    // QLocale also parses words such as "inf" and "nan", so a successful parse is not enough.
    // Empty or unreadable text takes the other branch, which restores the last value and emits
    // nothing.
    if (ok && std::isfinite(parsed)) {
        m_value = parsed;
        setText(textOf(parsed));
        // The modified flag is already clear here, so a listener that answers with setValue can
        // replace the text even while the field has the focus.
        emit valueEdited(parsed);
    } else {
        setText(textOf(m_value));
    }
}

// MARK: FilterEditorVector

FilterEditorVector::FilterEditorVector(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int index = 0; index < 4; ++index) {
        auto* field = new FloatField;
        m_fields[std::size_t(index)] = field;
        layout->addWidget(field);
        // One edited component is put into a copy of the last whole vector, so the signal carries
        // all four: typing in the third field changes z and passes x, y and w on as they were.
        connect(field, &FloatField::valueEdited, this, [this, index](double number) {
            FilterVector vector = m_value;
            double* components[] = {&vector.x, &vector.y, &vector.z, &vector.w};
            *components[index] = number;
            m_value = vector;
            emit valueEdited(vector);
        });
    }
}

void FilterEditorVector::setValue(const FilterVector& value) {
    m_value = value;
    const double components[] = {value.x, value.y, value.z, value.w};
    for (int index = 0; index < 4; ++index) m_fields[std::size_t(index)]->setValue(components[index]);
}

// MARK: FilterEditorColor

QColor FilterEditorColor::displayColor(const Color& linear) {
    // QColor::fromRgbF expects components within 0 to 1, so a linear value of 2.5 is shown as 1
    // while m_value keeps the original. Non-finite components become 0, and a non-finite alpha
    // becomes opaque. Alpha is not gamma encoded.
    auto encoded = [](double component) { return std::clamp(finiteOr(encodedSRGB(finiteOr(component, 0)), 0), 0.0, 1.0); };
    return QColor::fromRgbF(float(encoded(linear.red)), float(encoded(linear.green)), float(encoded(linear.blue)),
                            float(std::clamp(finiteOr(linear.alpha, 1), 0.0, 1.0)));
}

Color FilterEditorColor::filterColor(const QColor& shown) {
    if (!shown.isValid()) return Color::rgba(0, 0, 0, 0); // nothing to convert: clear
    // Brings a colour given in another model, such as HSV, to RGB before the components are read.
    // Alpha is passed through unchanged, matching displayColor.
    const QColor rgb = shown.toRgb();
    return Color::rgba(linearFromSRGB(rgb.redF()), linearFromSRGB(rgb.greenF()), linearFromSRGB(rgb.blueF()), rgb.alphaF());
}

FilterEditorColor::FilterEditorColor(QWidget* parent) : QWidget(parent), m_well(new QToolButton) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_well->setFixedSize(38, 20);
    m_well->setAccessibleName(tr("Color"));
    layout->addWidget(m_well);
    layout->addStretch();
    connect(m_well, &QToolButton::clicked, this, &FilterEditorColor::openDialog);
    setValue(m_value);
}

void FilterEditorColor::setValue(const Color& linear) {
    m_value = linear;
    const QColor shown = displayColor(linear);
    // A checkerboard would show the opacity; the well shows the colour over its background.
    m_well->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(%1, %2, %3, %4); "
                                         "border: 1px solid palette(mid); border-radius: 3px; }")
                              .arg(shown.red())
                              .arg(shown.green())
                              .arg(shown.blue())
                              .arg(shown.alpha()));
    if (m_dialog) {
        // Without the block, setCurrentColor would emit currentColorChanged, and the handler in
        // openDialog would overwrite m_value with the clamped colour and report an edit nobody
        // made.
        const QSignalBlocker block(m_dialog);
        m_dialog->setCurrentColor(shown);
    }
}

void FilterEditorColor::openDialog() {
    // One dialog at a time: a second click brings the open one forward.
    if (m_dialog) {
        m_dialog->raise();
        return;
    }
    m_dialog = new QColorDialog(displayColor(m_value), window());
    m_dialog->setOption(QColorDialog::ShowAlphaChannel);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The colour is written as it is picked, like a colour panel.
    connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        m_value = filterColor(color);
        emit valueEdited(m_value);
    });
    m_dialog->open();
}

// MARK: FilterNamePicker

FilterNamePicker::FilterNamePicker(const std::vector<std::string>& names, QWidget* parent)
    : QWidget(parent), m_box(new QComboBox) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box, 1);
    for (const auto& name : names) m_box->addItem(QString::fromStdString(name));
    // A combo box selects its first item by itself when it is filled; clearing that avoids showing
    // a name that was never set.
    m_box->setCurrentIndex(-1);
    // activated is emitted for a user's choice only, also when the same item is chosen again, not
    // for setCurrentIndex.
    connect(m_box, &QComboBox::activated, this,
            [this](int index) { emit valueEdited(m_box->itemText(index).toStdString()); });
}

void FilterNamePicker::setValue(const std::string& name) {
    const QSignalBlocker block(m_box);
    // A name missing from the list gives index −1, so the box shows no selection instead of a
    // wrong one.
    m_box->setCurrentIndex(m_box->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// MARK: Textures

std::vector<std::shared_ptr<Texture>> matchingTextures(const Textures* textures, const std::string& name,
                                                       TextureSearchType type) {
    if (!textures) return {};
    switch (type) {
    case TextureSearchType::none:
        return {};
    case TextureSearchType::tag:
        return textures->textures(name);
    case TextureSearchType::name:
        if (auto texture = textures->texture(name)) return {texture};
        return {};
    }
    return {};
}

FilterEditorTexture::FilterEditorTexture(const FilterTextureSource* source, QWidget* parent)
    : QWidget(parent), m_source(source), m_type(new QComboBox), m_name(new QComboBox), m_strip(new QScrollArea),
      m_thumbnails(new QHBoxLayout) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pickers = new QHBoxLayout;
    m_type->setFixedWidth(100);
    // Each item carries its enum value as data, which the handler and setValue use instead of the
    // row number, so the rows can be reordered freely.
    m_type->addItem(tr("None"), int(TextureSearchType::none));
    m_type->addItem(tr("Named"), int(TextureSearchType::name));
    m_type->addItem(tr("With Tag"), int(TextureSearchType::tag));
    pickers->addWidget(m_type);
    pickers->addWidget(m_name, 1);
    column->addLayout(pickers);

    auto* scroll = static_cast<QScrollArea*>(m_strip);
    scroll->setFixedHeight(150);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* row = new QWidget;
    m_thumbnails->setContentsMargins(0, 0, 0, 0);
    m_thumbnails->setSpacing(2);
    row->setLayout(m_thumbnails);
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    column->addWidget(m_strip);

    // The handlers only report the choice. Name list and thumbnails change when the owner calls
    // setValue with the new state.
    connect(m_type, &QComboBox::activated, this,
            [this](int index) { emit searchTypeEdited(TextureSearchType(m_type->itemData(index).toInt())); });
    connect(m_name, &QComboBox::activated, this,
            [this](int index) { emit nameEdited(m_name->itemText(index).toStdString()); });
    setValue({}, TextureSearchType::none);
}

int FilterEditorTexture::thumbnailCount() const {
    // isHidden tests the strip's own flag, so the count is right even before the window is shown.
    // The trailing stretch has no widget and is not counted.
    if (m_strip->isHidden()) return 0;
    int count = 0;
    for (int i = 0; i < m_thumbnails->count(); ++i) count += m_thumbnails->itemAt(i)->widget() != nullptr;
    return count;
}

void FilterEditorTexture::setValue(const std::string& name, TextureSearchType type) {
    const std::shared_ptr<Textures> library = m_source ? m_source->textures() : nullptr;
    {
        const QSignalBlocker blockType(m_type);
        // The type is set first and the names are refilled for it before the current name is
        // looked up; searching the old list could miss it. The blockers end with this scope.
        m_type->setCurrentIndex(m_type->findData(int(type)));
        const QSignalBlocker blockName(m_name);
        m_name->clear();
        for (const auto& choice : textureChoices(library.get(), type)) m_name->addItem(QString::fromStdString(choice));
        m_name->setCurrentIndex(m_name->findText(QString::fromStdString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
        m_name->setEnabled(type != TextureSearchType::none);
    }
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted. The
    // stretch goes too, with a null widget, and is added again after the new thumbnails.
    while (QLayoutItem* item = m_thumbnails->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto matches = matchingTextures(library.get(), name, type);
    for (const auto& texture : matches) {
        auto* thumbnail = new QLabel;
        thumbnail->setObjectName(QString::fromStdString(texture->id().text()));
        thumbnail->setFixedSize(120, 120);
        thumbnail->setScaledContents(true);
        thumbnail->setStyleSheet(QStringLiteral("border: 1px solid palette(mid);"));
        if (const auto picture = texture->image()) {
            // A picture that cannot be converted must not stop the rest of the strip; its label
            // keeps a null pixmap and gets the warning sign below.
            try {
                thumbnail->setPixmap(QPixmap::fromImage(toQImage(*picture)));
            } catch (const std::exception&) {
            }
        }
        if (thumbnail->pixmap().isNull()) thumbnail->setText(QStringLiteral("\u26A0"));
        thumbnail->setAlignment(Qt::AlignCenter);
        m_thumbnails->addWidget(thumbnail);
    }
    m_thumbnails->addStretch();
    m_strip->setVisible(type != TextureSearchType::none && !matches.empty());
}

} // namespace pluff
