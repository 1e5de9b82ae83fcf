#pragma once

// The controls' bindings to one field of a compound setting of the model (deck of cards, lens
// effects, title slide). Reading returns that field of the model's current value; writing copies
// the whole value, replaces the one field and assigns the whole value back, every time and
// without limiting anything: only the model's setter compares and decides about undo steps,
// autosave and follow-up work.
//
// Threads: main thread (the model's).

#include <functional>
#include <utility>

#include "app/model/AppModel.h"

namespace corvinelle::views {

template <class Setting, class Field, class Value, class Assign>
void writeField(Setting current, Field Setting::*member, Value&& value, Assign&& assign) {
    current.*member = std::forward<Value>(value);
    std::forward<Assign>(assign)(std::move(current));
}

template <class Field>
struct FieldBinding {
    std::function<Field()> get;
    std::function<void(Field)> set;
};

template <class Field>
FieldBinding<Field> deckSettingsBinding(model::AppModel& model, Field motion::deck::DeckOfCardsSettings::*member) {
    return {[&model, member] { return model.deckOfCardsSettings().*member; },
            [&model, member](Field value) {
                writeField(model.deckOfCardsSettings(), member, std::move(value),
                           [&model](motion::deck::DeckOfCardsSettings s) { model.setDeckOfCardsSettings(std::move(s)); });
            }};
}

inline FieldBinding<bool> lensBinding(model::AppModel& model, bool looks::LensEffectsSettings::*member) {
    return {[&model, member] { return model.lensEffects().*member; },
            [&model, member](bool value) {
                writeField(model.lensEffects(), member, value,
                           [&model](looks::LensEffectsSettings s) { model.setLensEffects(std::move(s)); });
            }};
}

template <class Field>
FieldBinding<Field> titleSettingsBinding(model::AppModel& model, Field looks::TitleSlideSettings::*member) {
    return {[&model, member] { return model.titleSlideSettings().*member; },
            [&model, member](Field value) {
                writeField(model.titleSlideSettings(), member, std::move(value),
                           [&model](looks::TitleSlideSettings s) { model.setTitleSlideSettings(std::move(s)); });
            }};
}

}  // namespace corvinelle::views
