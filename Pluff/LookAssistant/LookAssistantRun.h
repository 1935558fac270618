#pragma once
// One running command of the look assistant: its client, its cancel token and the inputs every
// step of its chain reads. Private to the assistant's sources.

#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/Runtime/CancelToken.h"

#include <QPointer>

namespace pluff {

struct LookAssistant::Run {
    explicit Run(LookAssistantClient client) : client(std::move(client)), token(CancelToken::make()) {}

    LookAssistantClient client;
    CancelTokenPtr token;
    bool finished = false;

    std::shared_ptr<PluffPack> pack;
    QPointer<PackEditorModel> editor; // the window's model; none once it is gone
    EffectRecipe::Kinds kinds;
    LookOptions options;
};

} // namespace pluff
