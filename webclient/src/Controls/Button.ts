/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
namespace Marrowlume {
    export class Button extends Control {
        readonly clicked = new Event0();

        constructor() {
            super(document.createElement("button"));
            this.element.addEventListener("click", () => this.clicked.raise());
        }

        setText(text: string): void {
            this.element.textContent = text;
        }

        setEnabled(enabled: boolean): void {
            (this.element as HTMLButtonElement).disabled = !enabled;
        }
    }
}
