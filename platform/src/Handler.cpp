/*
 * Detaches a dying handler from its looper and by default ignores messages.
 */
#include <app/Handler.h>

#include <app/Looper.h>

BHandler::BHandler(const char* name) : fName(name) {}

BHandler::~BHandler()
{
    if (fLooper && fLooper != this)
        fLooper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage*) {}
