/// <reference path="Control.ts" />
/// <reference path="../Event.ts" />
/// <reference path="../Counter.ts" />
namespace Marrowlume {
    // A text field that offers the given suggestions as completions while the user types.
    export class AutoCompleteTextBox extends Control {
        // Edits by the user only.
        readonly valueChanged = new Event0();
        private readonly input: HTMLInputElement;

        constructor(suggestions: string[]) {
            super(document.createElement("div"));
            this.show("inline");
            this.input = document.createElement("input");
            this.input.type = "text";
            this.input.style.width = "100%";
            this.input.size = 255;
            const list = document.createElement("datalist");
            list.id = "act-" + Counter.increment();
            for (const suggestion of suggestions) {
                const option = document.createElement("option");
                option.value = suggestion;
                list.appendChild(option);
            }
            this.input.setAttribute("list", list.id);
            this.input.addEventListener("input", () => this.valueChanged.raise());
            this.element.appendChild(this.input);
            this.element.appendChild(list);
        }

        getValue(): string {
            return this.input.value;
        }

        setValue(value: string): void {
            this.input.value = value;
        }

        setText(text: string): void {
            this.input.value = text;
        }

        autofocus(): void {
            this.input.setAttribute("autofocus", "true");
        }

        focus(): void {
            this.input.focus();
        }

        hasFocus(): boolean {
            return document.activeElement === this.input;
        }
    }
}
