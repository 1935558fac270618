/*
 * Places the export options widget inside a collapsible section and ties it to the model. The
 * widget asks for the model's items through a callback and is refreshed whenever they change.
 */
#include "Pluff/Inspector/Widgets/SidebarLocation.h"

#include "Pluff/Inspector/SectionLayout.h"
#include "Pluff/Interface/Widgets/PluffState.h"
#include "Pluff/Model/Model.h"

#include <QLayout>
#include <QVBoxLayout>

namespace pluff {

namespace {

Model& orShared(Model* model) { return model ? *model : Model::shared(); }

} // namespace

SidebarLocation::SidebarLocation(Model* model, PluffState* state, ImageListExportOptions::Parts parts, QWidget* parent)
    : EnabledActionItem(SectionLayout::title(Section::location), tr("Where pluffed images are saved"),
                        QString::fromStdString(state ? state->theme().sidebarIconExport
                                                     : PluffTheme::light().sidebarIconExport),
                        new QWidget, nullptr, parts.defaults, parent) {
    Model& source = orShared(model);
    // The callback refers to the model itself, so the model must outlive the options widget.
    // Moving parts is fine here because the base class initialiser has already read its defaults.
    m_options = new ImageListExportOptions([&source] { return source.items(); }, std::move(parts));
    QWidget* content = contentArea()->layout()->itemAt(0)->widget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_options);
    connect(&source, &Model::itemsChanged, m_options, &ImageListExportOptions::refresh);
}

} // namespace pluff
