/// <reference path="Label.ts" />
namespace Marrowlume {
    // A screen's report of what happened: red for errors, grey for notes, hidden while empty.
    export class StatusLine extends Label {
        static readonly errorColor = "#ff0000";
        static readonly noteColor = "#808080";

        constructor() {
            super("div");
            this.setAttribute("role", "status");
            this.setAttribute("aria-live", "polite");
            this.setMargin("5px 0");
            this.clear();
        }

        showError(text: string): void {
            this.showText(text, StatusLine.errorColor);
        }

        showNote(text: string): void {
            this.showText(text, StatusLine.noteColor);
        }

        clear(): void {
            this.setText("");
            this.show("none");
        }

        getText(): string {
            return this.element.textContent ?? "";
        }

        private showText(text: string, color: string): void {
            this.setText(text);
            this.setColor(color);
            this.show("block");
        }
    }
}
